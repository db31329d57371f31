#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "diskkit/pfs3/PFS3DirEntry.hpp"
#include "diskkit/pfs3/PFS3G.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace DiskKit {

class HostExtractionLog;
struct HostLinkNotMade;
struct PartitionBlock;

// One directory entry as the PFS3 volume reports it.
struct PFS3Entry {
    std::string name;
    bool isDirectory = false;
    int64_t byteSize = 0;
    uint32_t protection = 0;
    uint16_t creationDay = 0, creationMinute = 0, creationTick = 0;
    std::string comment;
    std::optional<AmigaLinkKind> link;
};

// A mounted PFS3 partition behind the common Amiga volume interface.
class PFS3Volume : public AmigaVolumeOperations {
public:
    // Mounts the partition of `sectors` sectors that starts at device sector `baseLBA`.
    PFS3Volume(BlockDevicePtr device, int64_t baseLBA, uint64_t sectors, uint32_t numBuffers = 0);
    // Mounts the partition a Rigid Disk Block partition block describes, in the slice that starts
    // at device sector `sliceStartLBA`.
    PFS3Volume(BlockDevicePtr device, int64_t sliceStartLBA, const PartitionBlock& partition);
    // The linked partition named exactly `partitionName` in the Rigid Disk Block of the slice
    // (given, or found from the MBR); its DOS type must be a PFS3 type.
    static std::shared_ptr<PFS3Volume> open(const BlockDevicePtr& device, const std::string& partitionName,
                                            std::optional<int64_t> sliceStartLBA = std::nullopt);
    static std::shared_ptr<PFS3Volume> open(const std::filesystem::path& imageURL,
                                            const std::string& partitionName,
                                            std::optional<int64_t> sliceStartLBA = std::nullopt);

    std::vector<AmigaVolumeEntry> listEntries(const std::string& path) override;
    std::vector<std::string> listRecursive(const std::string& path) override;
    void makeDirectory(const std::string& path) override;
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& amigaPath,
                      bool applyUaeMetadata) override;
    HostCopyWritten copyFromSource(CopySourceItem& source, const std::string& amigaPath,
                                   bool applyUaeMetadata) override;
    void extractToHost(const std::string& amigaPath, const std::filesystem::path& hostURL) override;
    void deleteItem(const std::string& path) override;
    void rename(const std::string& path, const std::string& newName) override;
    void flush() override;
    AmigaVolumeInfo volumeInfo() override;
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    Bytes readFile(const std::string& path) override;
    void writeFile(const std::string& path, ByteView data, const AmigaEntryMetadata& metadata) override;
    void setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) override;
    bool storesComments() const override { return true; }
    int64_t maxNameLength() const override { return int64_t(g_->fnsize) - 1; }
    void setBatchingWrites(bool on) override;
    std::string readSoftLink(const std::string& path) override;
    void createSoftLink(const std::string& path, const std::string& target,
                        const AmigaEntryMetadata& metadata) override;

    std::vector<PFS3Entry> listDirectory(const std::string& path);
    void writeFile(const std::string& path, ByteView data, uint8_t protection);

    PFS3G& engine() { return *g_; }
    int pendingUpdates() const { return pendingUpdates_; }

    struct FoundEntry {
        PFS3DirEntry entry;
        PFS3SlotPtr dirblock;
        size_t entryOffset = 0;
    };

private:
    struct Extent {
        int64_t baseLBA = 0;
        uint64_t sectors = 0;
    };
    static Extent extentOf(int64_t sliceStartLBA, const PartitionBlock& partition);
    PFS3Volume(BlockDevicePtr device, Extent extent, uint32_t numBuffers)
        : PFS3Volume(std::move(device), extent.baseLBA, extent.sectors, numBuffers) {}

    // Directory engine.
    template <typename Visit> void walkDirectory(uint32_t dirAnode, Visit visit);
    uint32_t directoryAnode(const std::string& path);
    std::pair<uint32_t, std::string> parentAnodeAndName(const std::string& path);
    std::optional<FoundEntry> findEntry(const std::string& name, uint32_t dirAnode);
    // The entry of the directory whose anode is `anode` (an object, or a link by its link anode).
    std::optional<FoundEntry> findEntryByAnode(uint32_t anode, uint32_t dirAnode);
    FoundEntry addEntry(const PFS3DirEntry& entry, uint32_t dirAnode);
    void removeEntry(const FoundEntry& found);
    void rewriteEntry(const FoundEntry& found, const PFS3DirEntry& entry);
    Bytes readAnodeData(uint32_t anode, uint32_t size);
    void replaceEntry(const FoundEntry& old, const PFS3DirEntry& entry, uint32_t dirAnode);
    // Whether the directory may hold an entry of that name; false only when it surely does not.
    bool mayHoldName(uint32_t dirAnode, const std::string& name);
    // Records the name of the entry now at `offset` of a block of directory `dirAnode`, as a walk
    // of the directory would read it back.
    void noteEntryName(uint32_t dirAnode, const Bytes& entries, size_t offset);

    // Writing.
    void checkName(const std::string& name) const;
    uint32_t createDirectory(const std::string& name, uint32_t parent);
    void beginChange();
    void commitOrDefer();
    void commitNow();
    bool allocateDataBlocks(std::vector<PFS3CAnode>& chain, uint32_t count);
    uint64_t fileBlocks(const PFS3DirEntry& entry);

    // Deleting.
    void deleteEntry(const FoundEntry& found);
    // Hard links as PFS3 keeps them: a link entry's anode is a link anode of its own (cluster
    // size: the link's directory, block: the object's directory, next: the next link) and its
    // extra field `link` is the object's anode; the object's `link` names its first link anode.
    // Takes a link entry out of its directory and its object's chain.
    void deleteHardLink(const FoundEntry& link);
    // The object leaves its directory and takes the place and name of its first link.
    void moveToFirstLink(const FoundEntry& object);
    void freeBlocks(std::vector<PFS3CAnode>& chain, bool freeAnodes);
    uint32_t allocateDeldirSlot();
    void storeDeldirEntry(const PFS3DirEntry& entry, uint32_t slot);

    // How a link the host tree does not get is told: a soft link with its stored path, a folder
    // link with the name of the folder it names.
    HostLinkNotMade linkNotMade(const PFS3DirEntry& entry, const std::string& amigaPath);
    void extractDirectory(uint32_t dirAnode, const std::string& amigaFolder,
                          const std::filesystem::path& hostFolder, HostExtractionLog& log,
                          std::unordered_set<uint32_t>& visited, int depth);
    void copyStep(CopySourceItem& item, const std::string& amigaPath, bool applyUaeMetadata,
                  std::vector<std::pair<int64_t, uint64_t>>& openFolders,
                  std::vector<struct HostCopyFailure>& failures, HostCopyWritten& written);
    PFS3Entry toEntry(const PFS3DirEntry& e) const;

    std::unique_ptr<PFS3G> g_;
    // This volume's hold on its partition's bytes while it may write them.
    std::shared_ptr<void> writerClaim_;
    bool batchesUpdates_ = false;
    int pendingUpdates_ = 0;
    // The folded names of each directory looked up so far, read from it once and kept in step with
    // every entry added or rewritten, so that looking up a name a directory lacks (each new file
    // of a copy) does not walk the directory again. It may still hold names whose entries went
    // (a look-up of one walks), but never lacks one the directory has.
    std::unordered_map<uint32_t, std::unordered_set<std::string>> directoryNames_;
    // For a directory that grew by a block: that block, and the smallest entry none of the blocks
    // behind it had room for then. Forgotten when an entry of the directory goes (room opens);
    // not used once the front block is another (or was dropped from the cache).
    struct FullBehindFront {
        std::weak_ptr<PFS3CachedBlock> front;
        size_t entrySize = 0;
    };
    std::unordered_map<uint32_t, FullBehindFront> fullBehindFront_;
};

} // namespace DiskKit
