#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Entry.hpp"
#include "diskkit/fat32/FAT32Table.hpp"
#include "diskkit/volume/CopySource.hpp"

namespace DiskKit {

class HostFileReadAhead;
class HostFileToCopy;

// A FAT32 volume inside a byte range of a device, with path-based reading and writing.
// Paths are "/"-separated, relative to the root, matched without regard to case. Every
// operation that changes the volume has written and synced its changes when it returns.
class FAT32Volume {
public:
    // Opens the volume at `partitionStart`; it may use at most `partitionLength` bytes (its
    // partition slot), and never more than the device holds, so no write can leave the slot.
    FAT32Volume(BlockDevicePtr device, int64_t partitionStart, int64_t partitionLength);
    // Opens the volume of MBR slot `mbrIndex` (0-3), confined to that slot.
    FAT32Volume(BlockDevicePtr device, int64_t mbrIndex);
    static std::shared_ptr<FAT32Volume> open(const std::filesystem::path& imageURL, int64_t mbrIndex,
                                             bool readOnly);

    FAT32Table& fat() { return *fat_; }

    // Reading.
    std::vector<FAT32Entry> entries(uint32_t directoryCluster);
    uint32_t directoryCluster(const std::vector<std::string>& components);
    std::optional<FAT32Entry> entry(const std::vector<std::string>& components);
    std::vector<FAT32Entry> listDirectory(const std::string& path);
    bool exists(const std::string& path);
    // Absolute device offset and length of a file's bytes, only when they lie in one piece.
    std::optional<std::pair<int64_t, int64_t>> fileDataOffset(const std::string& path);
    Bytes readFile(const std::string& path);
    void copyToHost(const std::string& source, const std::filesystem::path& destination);
    int64_t freeClusterCount();

    // Writing.
    void makeDirectory(const std::string& path);
    void makeDirectory(const std::vector<std::string>& components);
    void writeFile(ByteView data, const std::vector<std::string>& components);
    // The host file onto the volume. `onWritten`, when given, hears the bytes of it read and
    // written so far after each step of kCopyReadProgressStep, and once the last of them is.
    void copyFromHost(const std::filesystem::path& source, const std::string& destination,
                      const CopyReadProgress& onWritten = {});
    void copyDirectoryFromHost(const std::filesystem::path& source, const std::string& destination);
    void deleteEntry(const std::string& path);
    // Removes a file or a whole folder tree with one commit: the entry leaves its folder first,
    // then every cluster of the tree is freed, so a cut leaves the old tree or lost clusters.
    // A folder more than `maxDepth` levels below `path`, or one reached twice, is refused before
    // anything is written. A missing `path` is nothing to do.
    void deleteTree(const std::string& path, int maxDepth);
    void rename(const std::string& path, const std::string& newName);

private:
    struct Directory {
        uint32_t firstCluster = 0;
        std::vector<uint32_t> chain;
        Bytes bytes;
        std::vector<FAT32SlotEntry> slotEntries; // "." and ".." included (not "slots": a Qt keyword)
    };
    Directory loadDirectory(uint32_t firstCluster);
    // A directory about to change: one whose clusters the table does not hold as its own (a chain
    // that ends on a free, bad or looping entry) is refused, since the next allocation could hand
    // those very clusters to a new file and write over the directory.
    Directory loadDirectoryToWrite(uint32_t firstCluster);
    static const FAT32SlotEntry* findSlot(const Directory& dir, const std::string& name);
    static std::set<FAT32ShortName> takenShortNames(const Directory& dir, const FAT32SlotEntry* except);
    // Marks the slots of `remove` deleted and places each entry of `add` (its slots, in order)
    // in a free run (growing the directory by as many clusters as needed) in one update of the
    // directory. Nothing on the device changes when the growth cannot be allocated.
    void replaceSlots(Directory& dir, const FAT32SlotEntry* remove,
                      const std::vector<std::vector<Bytes>>& add);
    // Writes the clusters of `dir` whose bytes differ from `original` (which may be shorter:
    // clusters past it are new and already written).
    void writeChangedClusters(const Directory& dir, const Bytes& original);
    // Points the existing file entry `old` at new data, in the slots it already holds.
    void pointEntryAt(Directory& dir, const FAT32SlotEntry& old, const std::string& name,
                      uint32_t firstCluster, uint32_t size);
    uint32_t directoryMaxClusters() const;
    void requireWritable();
    void commit();
    void writeFileUnsynced(ByteView data, const std::vector<std::string>& components);
    // A file whose data and chain are written but whose entry is not yet.
    struct PendingFile {
        std::string name;
        uint32_t firstCluster;
        uint32_t size;
        size_t clusters;
    };
    // Writes the file named components.back() (already validated) into `parent`, the loaded
    // folder it belongs in, and keeps `parent` in step with what was written. After a throw
    // `parent` may differ from the device and must be reloaded before further use.
    void writeFileInto(Directory& parent, ByteView data, const std::vector<std::string>& components);
    // Gives an entry in `parent` (new, or the replaced file's own) to `file`, whose data is
    // written; frees the replaced file's clusters. On failure the file's clusters are freed.
    void placeFile(Directory& parent, const PendingFile& file, const std::vector<std::string>& components);
    void releasePendingFile(const PendingFile& file);
    // Streams the open host file `fd` (of the status `opened` before its first read) into a new
    // chain, read to its end; `path` names it in errors. A file that changed meanwhile throws
    // HostFileChanged and leaves nothing allocated.
    PendingFile writeHostData(int fd, const struct stat& opened, const std::string& name,
                              const std::string& path, const CopyReadProgress& onWritten = {});
    // The same for a host file already read: its bytes into a new chain.
    PendingFile writeHostBytes(ByteView bytes, const std::string& name, const std::string& path);
    // A host file opened (and, when small, read) by the copy's read-ahead, into a new chain;
    // `path`, where it is on the host, names it in errors.
    PendingFile writeHostFile(HostFileToCopy& file, const std::string& name, const std::string& path);
    void makeDirectoryUnsynced(const std::vector<std::string>& components);
    // Writes the FAT, then the entries of `pending` into `folder` in one update; clears it.
    void addPendingEntries(Directory& folder, std::vector<PendingFile>& pending);
    void copyTree(const std::filesystem::path& source, const std::string& destination,
                  std::vector<std::pair<uint64_t, uint64_t>>& ancestors, HostFileReadAhead& readAhead);

    // Refuses a partition whose entries name clusters the table holds free or that two entries
    // share; looked at once, before this volume's first write.
    void requireSoundChains();

    std::shared_ptr<FAT32Table> fat_;
    bool chainsChecked_ = false;
    // Host files pass through this buffer on their way to the volume.
    std::unique_ptr<uint8_t[]> copyBuffer_;
    // This volume's hold on its slot's bytes while it may write them.
    std::shared_ptr<void> writerClaim_;
};

} // namespace DiskKit
