#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSAllocator.hpp"
#include "diskkit/ffs/FFSBlockCache.hpp"
#include "diskkit/ffs/FFSDosType.hpp"
#include "diskkit/ffs/FFSEntry.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/ffs/FFSPartition.hpp"
#include "diskkit/ffs/RootBlock.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"
#include "diskkit/volume/HostCopyReport.hpp"

namespace DiskKit {

class CopySourceItem;
class ExtractionFolder;
class FFSFolderFill;
class HostExtractionLog;
class MemoryCopyTree;

// One open FFS or OFS volume: a partition of a disk image or device, or a whole ADF.
//
// Header, directory and small data blocks go through a block cache (FFSBlockCache) that
// writes them back, in an order that a cut at any write leaves a sound tree, before each public
// change returns; the bitmap lives in memory until flush(). While changes are pending the root
// block says the bitmap is not valid, so AmigaOS rebuilds it if we never get to flush. Every block number
// read from the disk is checked against the partition, and every chain is bounded: a damaged volume gives an
// AmigaDiskError, never a hang or a write outside the partition.
class FFSFileSystem : public AmigaVolumeOperations {
    friend class FFSFolderFill;

public:
    FFSFileSystem(BlockDevicePtr device, int64_t sliceStartLBA, const FFSPartition& partition);
    // Writes back whatever a failed change left pending; errors are dropped here (the change
    // that failed reported its own).
    ~FFSFileSystem() override;

    // The partition of that exact drive name in the Rigid Disk Block at the slice (given, or
    // found from the MBR).
    static std::shared_ptr<FFSFileSystem> open(const BlockDevicePtr& device, const std::string& partitionName,
                                               std::optional<int64_t> sliceStartLBA = std::nullopt);
    static std::shared_ptr<FFSFileSystem> open(const std::filesystem::path& imageURL,
                                               const std::string& partitionName,
                                               std::optional<int64_t> sliceStartLBA = std::nullopt,
                                               bool readOnly = false);

    // A whole ADF image (any size of at least 3 blocks, a multiple of 512 bytes).
    static std::shared_ptr<FFSFileSystem> openADF(const std::filesystem::path& url, bool readOnly);

    // ---- AmigaVolumeOperations ----
    std::vector<AmigaVolumeEntry> listEntries(const std::string& path) override;
    std::vector<std::string> listRecursive(const std::string& path) override;
    void makeDirectory(const std::string& path) override;
    void copyFromHost(const std::filesystem::path& hostURL, const std::string& amigaPath,
                      bool applyUaeMetadata) override;
    HostCopyWritten copyFromSource(CopySourceItem& source, const std::string& amigaPath,
                                   bool applyUaeMetadata) override;
    // Reads the folder's entries once for all the items it is given.
    std::unique_ptr<FolderFill> fillFolder(const std::string& folderPath, bool applyUaeMetadata) override;
    void extractToHost(const std::string& amigaPath, const std::filesystem::path& hostURL) override;
    void deleteItem(const std::string& path) override;
    void rename(const std::string& path, const std::string& newName) override;
    void flush() override;
    AmigaVolumeInfo volumeInfo() override;
    // The root's name alone: what recognising a disk needs, without the walk of the whole tree
    // that the free space of volumeInfo takes.
    std::string volumeName();
    void setProtection(const std::string& path, uint32_t protection) override;
    void setComment(const std::string& path, const std::string& comment) override;
    Bytes readFile(const std::string& path) override;
    void writeFile(const std::string& path, ByteView data, const AmigaEntryMetadata& metadata) override;
    void setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) override;
    bool storesComments() const override { return !flags_.isLongNameFS; }
    int64_t maxNameLength() const override { return flags_.isLongNameFS ? 109 : 30; }
    std::string readSoftLink(const std::string& path) override;
    void createSoftLink(const std::string& path, const std::string& target,
                        const AmigaEntryMetadata& metadata) override;

    // ---- FFS/OFS operations ----
    // Extracts the folder at `amigaPath` (the root for "") into the root of `tree`, with the
    // names, renames, skips and reports of extractToHost into a new host folder; throws
    // HostExtractionIncomplete the same way. A file's path is AmigaDiskError::notADirectory.
    void extractInto(const std::string& amigaPath, MemoryCopyTree& tree);

    // Creates or replaces a file. Without `overwrite` an existing entry is entryExists. A
    // replacement is only started when the new file fits in the free space plus the old file.
    void writeFile(const std::string& path, ByteView data, bool overwrite, uint32_t protection);

    std::vector<FFSEntry> listDirectory(const std::string& path);
    // Every entry below the folder at `path`, with its path below it ("/"-joined), each folder
    // told before what it holds; folders are followed by their blocks, never looked up by name
    // again. A floppy's worth is read in one request, a larger volume a folder's headers at a
    // time. A folder that holds one it lies in (a damaged or hostile disk), or one nested too deep,
    // throws after what came before it was told; with `passOverLoops` its entries are passed over,
    // as an extraction passes them over, and the walk goes on.
    void walkEntries(const std::string& path,
                     const std::function<void(const std::string& path, const FFSEntry& entry)>& visit,
                     bool passOverLoops = false);
    uint32_t resolveDirectory(const std::string& path);
    std::optional<uint32_t> findEntry(const std::string& name, uint32_t directoryBlock);
    // Entries sorted by upper-cased name (stable).
    std::vector<FFSEntry> entries(uint32_t directoryBlock);
    Bytes readFileData(const FFSEntry& entry);
    uint32_t entryHeaderBlock(const std::string& path);

    std::string storedName(const std::string& name) const;
    std::vector<int64_t> hashSlotCandidates(const std::string& name, int64_t htSize) const;
    // The same for a name already in its Latin-1 form.
    std::vector<int64_t> hashSlotCandidates(ByteView latin1Name, int64_t htSize) const;

    // Every block the tree uses: boot, bitmap and extension, root, headers, file extension
    // and data blocks. Throws on a damaged tree.
    std::vector<bool> collectUsedBlocks();

    const FFSDosTypeFlags& flags() const { return flags_; }
    bool isOFS() const { return flags_.isOFS; }
    bool isLongNameFS() const { return flags_.isLongNameFS; }
    bool isInternational() const { return flags_.isInternational; }
    const FFSLayout& layout() const { return layout_; }
    const FFSPartition& partition() const { return partition_; }
    uint32_t rootBlock() const { return rootFSBlock_; }
    int64_t partitionStartByte() const { return partAbsByte_; }
    int64_t sliceStartLBA() const { return sliceStartLBA_; }
    const BlockDevicePtr& device() const { return device_; }
    // Free blocks as the in-memory bitmap says.
    int64_t freeBlocks() {
        markReachableBlocks();
        return allocator_->cachedFreeCount();
    }
    // True when the root said the bitmap was not valid and it was rebuilt from the tree.
    bool bitmapWasRebuilt() const { return bitmapRebuilt_; }

private:
    Bytes readBlock(uint32_t block);
    void writeBlock(uint32_t block, ByteView data);
    // Blocks taken from the free space; the cache knows nothing on the disk points at them.
    uint32_t allocateBlock();
    std::vector<uint32_t> allocateBlocks(int64_t count);
    // Runs one public change. What it leaves in the cache goes to the device before it returns,
    // also when it fails, so every reader in this process sees it; nested changes write back once.
    void asOneChange(const std::function<void()>& body);
    void checkBlockNumber(uint32_t block) const;
    // The name field of an entry header, as its Latin-1 bytes.
    ByteView nameBytes(ByteView header) const;
    [[noreturn]] void damaged(const std::string& why) const;

    // Refuses writes the volume cannot take; on the first write marks the bitmap invalid.
    void beginWrite();
    void setRootBitmapFlag(bool valid, bool stampDates);

    std::vector<int64_t> collectBitmapBlocks(const RootBlock& root);
    void markReachable(uint32_t directoryBlock, int depth, std::unordered_set<uint32_t>& visitedDirs);
    void markReachableBlocks();
    void walkTree(uint32_t directoryBlock, int depth, std::vector<bool>& used,
                  std::unordered_set<uint32_t>& visitedDirs);

    // Follows a hash chain with loop detection; `visit` returns true to stop.
    void followChain(uint32_t first, const std::function<bool(uint32_t, ByteView)>& visit);
    // The same loop detection over links that `step` gives: the block after `current`, or
    // nullopt to stop.
    template <typename Step> void followLinks(uint32_t first, Step&& step);

    void walkEntriesBelow(uint32_t directoryBlock, const std::string& prefix,
                          const std::function<void(const std::string&, const FFSEntry&)>& visit,
                          std::unordered_set<uint32_t>& visitedDirs, int depth, bool passOverLoops);
    // Within a read-ahead scope: a volume of a floppy's size read in one request.
    void readWholeWhenSmall();
    std::vector<uint32_t> fileBlockList(const FFSEntry& entry);
    // The data blocks of the file's extension blocks, after those in `blocks`.
    void appendExtensionBlocks(const FFSEntry& entry, std::vector<uint32_t>& blocks);
    // Reads extension block `x`, hands the data blocks it lists, in file order, to `each`, and
    // gives its next extension block.
    uint32_t extensionBlockData(uint32_t x, const std::function<void(uint32_t)>& each);
    // A directory's entry headers as read ahead, parsed, with the link each holds to the next
    // header of its chain.
    struct HeldHeaders {
        static constexpr uint32_t kNotHeld = 0xFFFFFFFFu;
        struct Link {
            uint32_t index = kNotHeld; // in `entries`; kNotHeld: left for the walk to read
            uint32_t next = 0;
            bool listed = false; // by the walk along the chains
        };
        std::vector<FFSEntry> entries;
        std::unordered_map<uint32_t, Link> byBlock;
    };
    // Within a walk that reads ahead: the headers of every hash chain of the directory, read in
    // a few long requests, and parsed while they are held. Damage is not
    // judged: what cannot be read or parsed is left for the walk along the chains to report.
    HeldHeaders readChainHeaders(uint32_t directoryBlock, ByteView directory, int64_t slots);
    // The block list of each of a folder's files, by its place in the folder's list.
    using FileBlocks = std::vector<std::optional<std::vector<uint32_t>>>;
    // The block list of each file of `list`, whose data is read ahead in batches within a walk
    // that reads ahead. Files whose lists cannot be read have none (and keep their entry's data
    // pointers); the others' lists take their entry's data pointers over.
    // `fetchedUpTo`: as fetchFileData returns it.
    FileBlocks readAheadFileData(std::vector<FFSEntry>& list, size_t& fetchedUpTo);
    // Reads ahead the data of the files of `list` from `from` on, a batch's worth; the index
    // past the last file taken in (`from` when none was).
    size_t fetchFileData(const std::vector<FFSEntry>& list, size_t from, const FileBlocks& blocksOf);
    // A file's bytes from its block list: as read ahead, or from the device a run of
    // consecutive blocks at a time.
    Bytes assembleFileData(const FFSEntry& entry, const std::vector<uint32_t>& blocks);
    // The same without a copy, where the file's blocks were read ahead in one piece and hold
    // its bytes as they are (FFS, consecutive blocks); valid until the next read ahead.
    std::optional<ByteView> heldFileData(const FFSEntry& entry, const std::vector<uint32_t>& blocks);
    // What one extraction has seen so far, across its folders.
    struct ExtractionWalk {
        std::unordered_set<uint32_t> visitedDirs;
        // The data blocks of the files extracted so far, a bit each in pages of 65,536 blocks
        // made as they are first touched (a bitmap of a whole large partition would be large): a
        // file naming one again shares it (a damaged or hostile volume), and what it writes is
        // written twice.
        std::unordered_map<uint32_t, std::vector<bool>> claimed;
        // Marks the block as claimed; whether it was before.
        bool claim(uint32_t block) {
            auto& page = claimed[block >> 16];
            if (page.empty())
                page.resize(size_t{1} << 16);
            const bool before = page[block & 0xFFFF];
            page[block & 0xFFFF] = true;
            return before;
        }
        // Bytes written from blocks already written once (cross-linked files, hard links), and
        // how many there may be: one volume's worth, so a volume whose files all name the same
        // blocks cannot make its extraction many times its size.
        int64_t sharedBytes = 0;
        int64_t sharedLimit = 0;
    };
    // Whether `data` of the file `amigaPath`, on `blocks` (none for a hard link's copy), may be
    // written: a file sharing blocks is reported, and left out once the shared bytes would pass
    // their limit.
    bool admitData(ExtractionWalk& walk, HostExtractionLog& log, const std::string& amigaPath, size_t bytes,
                   const std::vector<uint32_t>* blocks);
    // One extraction of the entry at `amigaPath`: a folder goes into what `target` makes, within
    // one read-ahead walk; a file's header block is handed to `file`.
    void extractPath(const std::string& amigaPath,
                     const std::function<std::unique_ptr<ExtractionFolder>()>& target,
                     const std::function<void(const Bytes& header)>& file);
    // Extracts what can be extracted; entries that cannot are recorded in `log` and left out.
    void extractTree(uint32_t directoryBlock, const std::string& amigaFolder, const ExtractionFolder& folder,
                     HostExtractionLog& log, ExtractionWalk& walk, int depth);

    uint32_t parentDirectoryOf(const std::vector<std::string>& components);
    void checkNewName(const std::string& name) const;
    Bytes newHeaderBlock(uint32_t block, uint32_t parent, const std::string& name, int32_t secType,
                         AmigaTimePoint date);
    // The same into `header`, which holds zeros.
    void fillHeaderBlock(MutableByteView header, uint32_t block, uint32_t parent, const std::string& name,
                         int32_t secType, AmigaTimePoint date);
    void insertIntoHashChain(uint32_t block, const std::string& name, uint32_t directory);
    // Links the predecessor of `block` in its hash chain to `replacement`, or past `block`.
    void unlinkFromHashChain(uint32_t block, const std::string& name, uint32_t directory,
                             std::optional<uint32_t> replacement = std::nullopt);
    void deleteEntry(const std::string& name, uint32_t directory);
    // Hard links, as AmigaDOS keeps them: an object's header names its first link (at S - 40),
    // each link header the next one and (at S - 44) the object itself.
    // Takes the link out of its object's chain; the caller frees and unlinks the link itself.
    void unhookHardLink(uint32_t link);
    // The object leaves its directory and takes the place, name and chain position of its first
    // link, whose block is freed; the other links keep pointing at the same header block.
    void moveToFirstLink(uint32_t object, const std::string& name, uint32_t directory);
    void freeFileBlocks(uint32_t header);
    int64_t countFileBlocks(uint32_t header);
    void writeFileImpl(const std::string& path, ByteView data, bool overwrite,
                       const AmigaEntryMetadata& metadata);
    // Writes the file `name` into `directory`, in place of `existing` (the entry of that name
    // there, if any). `dataOwner`: keeps `data` alive, so the cache holds it without a copy
    // until it is written.
    void writeFileInto(uint32_t directory, const std::string& name, std::optional<uint32_t> existing,
                       ByteView data, const AmigaEntryMetadata& metadata,
                       const std::shared_ptr<const void>& dataOwner);
    // Finds or makes every folder of the path; returns the last one's block. `made`: set to
    // whether the last one did not exist and was made now.
    uint32_t makeDirectoryPath(const std::string& path, bool* made = nullptr);
    // `made`: set when the folder did not exist and was made now.
    // `known`: the folder's entry of that name as the caller already found it (nullopt: none), so
    // it is not looked up again.
    uint32_t directoryIn(uint32_t parent, const std::string& name, bool* made = nullptr,
                         const std::optional<std::optional<uint32_t>>& known = std::nullopt);
    // Every entry of the folder by its name as the volume compares names (Latin-1, upper-cased),
    // read in one walk of its hash chains.
    std::unordered_map<std::string, uint32_t> entriesByFoldedName(uint32_t directory);
    int64_t blocksNeededForFile(int64_t size) const;
    // With `replacing`, the new header takes that file's place in the hash chain and its
    // blocks are freed.
    void writeFileBlocks(const std::string& name, ByteView data, uint32_t parent, uint32_t protection,
                         const AmigaEntryMetadata* metadata, std::optional<uint32_t> replacing,
                         const std::shared_ptr<const void>& dataOwner);
    void writeDataRun(const std::vector<uint32_t>& blocks, size_t first, size_t count, uint32_t header,
                      ByteView data, const std::shared_ptr<const void>& dataOwner);
    void applyMetadata(MutableByteView header, const AmigaEntryMetadata& metadata);
    // `parent`: the block of the folder the item goes into, once the copy is inside the tree.
    // `known`: the entry of the item's name in that folder, when the copy knows it already (none:
    // the copy made the folder, or it read the folder's entries once), so it is not looked for.
    void copySourceItem(CopySourceItem& item, const std::string& amigaPath, bool applyUaeMetadata,
                        std::optional<uint32_t> parent, const std::optional<std::optional<uint32_t>>& known,
                        std::vector<HostCopyFailure>& failures,
                        std::vector<std::pair<int64_t, uint64_t>>& openFolders, HostCopyWritten& written);

    BlockDevicePtr device_;
    // This volume's hold on its partition's bytes while it may write them.
    std::shared_ptr<void> writerClaim_;
    FFSPartition partition_;
    int64_t sliceStartLBA_;
    FFSDosTypeFlags flags_;
    FFSLayout layout_;
    int64_t fsBlockSize_;
    int64_t partAbsByte_;
    uint32_t rootFSBlock_ = 0;
    std::unique_ptr<FFSAllocator> allocator_;
    std::unique_ptr<FFSBlockCache> cache_;
    // The last header of each hash chain this volume appended to, by directory and slot, so a copy
    // of many files into one folder does not walk the chain for every file. Forgotten for a
    // directory whenever an entry leaves one of its chains; checked against the block before use.
    std::unordered_map<uint32_t, std::unordered_map<size_t, uint32_t>> chainTails_;
    int changeDepth_ = 0;
    // Inside an extraction, whose walk reads each folder's files' data after its headers: a
    // folder's stretch is read straight through, the data along with the headers.
    bool walkReadsData_ = false;
    bool bitmapRebuilt_ = false;
    bool rootMarkedInvalid_ = false;
    bool reachableMarked_ = false;
    std::optional<std::string> writesRefused_;
};

using FFSFileSystemPtr = std::shared_ptr<FFSFileSystem>;

} // namespace DiskKit
