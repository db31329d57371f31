#include "diskkit/ffs/FFSFileSystem.hpp"

#include <algorithm>
#include <chrono>
#include <deque>

#include <unicode/unistr.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/ffs/FFSBootBlock.hpp"
#include "diskkit/ffs/FFSNames.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit {

namespace {

constexpr size_t kMaxChainSteps = 100000;
constexpr int kMaxMarkDepth = 64;
constexpr int kMaxTreeDepth = 1000;
constexpr int kMaxBitmapExtensions = 256;

bool isEnd(uint32_t block) {
    return block == 0 || block == 0xFFFFFFFFu;
}

std::string upperForSorting(const std::string& name) {
    // Plain ASCII names are upper-cased directly, without the Unicode round trip: already
    // composed, and a key that does not change with the user's locale.
    if (isPlainASCII(name)) {
        std::string out = name;
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }
    std::string out;
    icu::UnicodeString::fromUTF8(name).toUpper().toUTF8String(out);
    return nfc(out);
}

} // namespace

FFSFileSystem::FFSFileSystem(BlockDevicePtr device, int64_t sliceStartLBA, const FFSPartition& partition)
    : device_(std::move(device)), partition_(partition), sliceStartLBA_(sliceStartLBA) {
    flags_ = FFSDosTypeFlags::of(partition.dosType);
    layout_ = FFSFormatter::layout(partition);
    fsBlockSize_ = layout_.fsBlockSize;
    partAbsByte_ = FFSFormatter::partitionStartByte(partition, sliceStartLBA);
    const int64_t end = partAbsByte_ + layout_.totalFSBlocks * fsBlockSize_;
    if (device_->size() < end) {
        throw AmigaDiskError::imageTooSmall(end, device_->size());
    }
    writerClaim_ = device_->claimWritableRange(partAbsByte_, end - partAbsByte_);
    // A read-only volume keeps no copies: a writer beside it in this process may change blocks.
    cache_ = std::make_unique<FFSBlockCache>(*device_, partAbsByte_, fsBlockSize_, !device_->isReadOnly(),
                                             uint64_t(layout_.totalFSBlocks));

    // AmigaDOS puts the root in the middle of the blocks after the boot blocks. Volumes made by
    // tools that used the plain middle of the partition are still found: the boot block's own
    // pointer and total / 2 are tried when the first place holds no root.
    std::vector<int64_t> candidates{layout_.rootBlockFSBlock};
    try {
        const FFSBootBlock boot = FFSBootBlock::parse(device_->read(partAbsByte_, FFSBootBlock::size));
        candidates.push_back(boot.rootBlockOffset);
    } catch (const AmigaDiskError&) {
    }
    candidates.push_back(layout_.totalFSBlocks / 2);
    std::optional<RootBlock> root;
    std::optional<AmigaDiskError> firstError;
    for (int64_t candidate : candidates) {
        if (candidate < layout_.reserved || candidate >= layout_.totalFSBlocks) {
            continue;
        }
        try {
            root = RootBlock::parse(readBlock(static_cast<uint32_t>(candidate)),
                                    static_cast<uint32_t>(candidate));
            rootFSBlock_ = static_cast<uint32_t>(candidate);
            break;
        } catch (const AmigaDiskError& error) {
            if (!firstError) {
                firstError = error;
            }
        }
    }
    if (!root) {
        throw *firstError;
    }
    layout_.rootBlockFSBlock = rootFSBlock_;

    std::vector<int64_t> bitmapBlocks = collectBitmapBlocks(*root);
    if (bitmapBlocks.empty()) {
        bitmapBlocks = layout_.bitmapBlockFSBlocks;
    }
    allocator_ = std::make_unique<FFSAllocator>(*device_, bitmapBlocks, layout_, partAbsByte_);

    if (root->bitmapFlag != RootBlock::bitmapValid) {
        // The bitmap on disk cannot be trusted (AmigaOS crashed or a writer never finished).
        // Rebuild it from the tree; a tree too damaged to walk leaves the volume readable only.
        rootMarkedInvalid_ = true;
        try {
            const std::vector<bool> used = collectUsedBlocks();
            allocator_->markAllFree();
            for (size_t block = 0; block < used.size(); ++block) {
                if (used[block]) {
                    allocator_->markUsed(static_cast<uint32_t>(block));
                }
            }
            bitmapRebuilt_ = true;
        } catch (const AmigaDiskError& error) {
            writesRefused_ =
                std::string("the bitmap is marked invalid and the tree cannot be walked to rebuild it (") +
                error.what() + ")";
        }
    } else if (!device_->isReadOnly()) {
        markReachableBlocks();
    }
}

void FFSFileSystem::markReachableBlocks() {
    // Blocks the tree uses but the bitmap calls free would be handed out again and overwrite
    // live data. A read-only volume allocates nothing, so it walks the tree only when asked
    // for the free space (extraction read every header twice for this).
    if (reachableMarked_ || bitmapRebuilt_) {
        return;
    }
    reachableMarked_ = true;
    allocator_->markUsed(rootFSBlock_);
    for (int64_t block : allocator_->bitmapFSBlocks()) {
        allocator_->markUsed(static_cast<uint32_t>(block));
    }
    // Each folder's headers are read in a few long requests, as a listing reads them, not one
    // request a header: this walk runs at every open for writing and for every free-space figure.
    const FFSReadAheadScope readingAhead(*cache_);
    std::unordered_set<uint32_t> visited;
    markReachable(rootFSBlock_, 0, visited);
}

std::shared_ptr<FFSFileSystem> FFSFileSystem::open(const BlockDevicePtr& device,
                                                   const std::string& partitionName,
                                                   std::optional<int64_t> sliceStartLBA) {
    const int64_t slice = resolveRDBSliceLBA(*device, sliceStartLBA);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, slice);
    for (const auto& partition : rdb.partitionBlocks) {
        if (partition.driveName == partitionName) {
            return std::make_shared<FFSFileSystem>(device, slice, FFSPartition::from(partition));
        }
    }
    throw AmigaDiskError::partitionNotFound(partitionName);
}

std::shared_ptr<FFSFileSystem> FFSFileSystem::open(const std::filesystem::path& imageURL,
                                                   const std::string& partitionName,
                                                   std::optional<int64_t> sliceStartLBA, bool readOnly) {
    return open(BlockDevice::open(imageURL, 512, readOnly), partitionName, sliceStartLBA);
}

std::shared_ptr<FFSFileSystem> FFSFileSystem::openADF(const std::filesystem::path& url, bool readOnly) {
    auto device = BlockDevice::open(url, 512, readOnly);
    const int64_t size = device->size();
    if (size < 1024 || size % 512 != 0) {
        // Nothing was read: the file is no floppy image, which is what the user needs to hear.
        throw AmigaDiskError::cannotOpen(
            url.string(),
            "invalid ADF size: " + std::to_string(size) + " bytes, " +
                (size < 1024 ? "less than two 512-byte blocks" : "not a whole number of 512-byte blocks"));
    }
    const FFSBootBlock boot = FFSBootBlock::parse(device->read(0, FFSBootBlock::size));
    const uint32_t dosType = boot.dosTypeValue();
    FFSDosTypeFlags::of(dosType);
    const int64_t blocks = size / 512;
    if (blocks < 3) {
        throw AmigaDiskError::invalidGeometry("image too small: " + std::to_string(blocks) +
                                              " cylinder(s), minimum is 3");
    }
    if (blocks > 0xFFFFFFFFLL) {
        throw AmigaDiskError::invalidGeometry("image too large for an ADF");
    }
    FFSPartition partition;
    partition.driveName = url.stem().string();
    partition.dosType = dosType;
    partition.sizeBlock = 128;
    partition.surfaces = 1;
    partition.blocksPerTrack = 1;
    partition.sectors = 1;
    partition.reserved = 2;
    partition.lowCyl = 0;
    partition.highCyl = static_cast<uint32_t>(blocks - 1);
    return std::make_shared<FFSFileSystem>(device, 0, partition);
}

// ---- blocks ----

void FFSFileSystem::damaged(const std::string& why) const {
    throw AmigaDiskError::readFailed(partAbsByte_, 0, "damaged FFS volume: " + why);
}

void FFSFileSystem::checkBlockNumber(uint32_t block) const {
    if (block < layout_.reserved || block >= layout_.totalFSBlocks) {
        damaged("block " + std::to_string(block) + " lies outside the volume");
    }
}

FFSFileSystem::~FFSFileSystem() {
    try {
        cache_->writeBack();
    } catch (const std::exception&) {
    }
}

Bytes FFSFileSystem::readBlock(uint32_t block) {
    checkBlockNumber(block);
    return cache_->read(block);
}

void FFSFileSystem::writeBlock(uint32_t block, ByteView data) {
    checkBlockNumber(block);
    DISKKIT_PRECONDITION(static_cast<int64_t>(data.size()) == fsBlockSize_, "block buffer of the wrong size");
    cache_->write(block, data);
}

uint32_t FFSFileSystem::allocateBlock() {
    const uint32_t block = allocator_->allocate();
    cache_->noteAllocated(block);
    return block;
}

std::vector<uint32_t> FFSFileSystem::allocateBlocks(int64_t count) {
    std::vector<uint32_t> blocks = allocator_->allocate(count);
    for (uint32_t block : blocks) {
        cache_->noteAllocated(block);
    }
    return blocks;
}

void FFSFileSystem::asOneChange(const std::function<void()>& body) {
    ++changeDepth_;
    try {
        body();
    } catch (...) {
        if (--changeDepth_ == 0) {
            // What the change did before it failed is sound on its own; keep it. The change's
            // own error is the one to report.
            try {
                cache_->writeBack();
                cache_->endOfChange();
            } catch (const std::exception&) {
            }
        }
        throw;
    }
    if (--changeDepth_ == 0) {
        cache_->writeBack();
        cache_->endOfChange();
    }
}

template <typename Step> void FFSFileSystem::followLinks(uint32_t first, Step&& step) {
    // Brent's cycle finding: a loop is caught within a few times its length, without keeping
    // every block seen (this runs for each name looked up).
    uint32_t current = first;
    uint32_t mark = first;
    size_t power = 1;
    size_t sinceMark = 0;
    for (size_t steps = 0; !isEnd(current); ++steps) {
        if (steps > kMaxChainSteps) {
            damaged("hash chain loops at block " + std::to_string(current));
        }
        checkBlockNumber(current);
        const std::optional<uint32_t> next = step(current);
        if (!next) {
            return;
        }
        current = *next;
        if (current == mark) {
            damaged("hash chain loops at block " + std::to_string(current));
        }
        if (++sinceMark == power) {
            mark = current;
            power *= 2;
            sinceMark = 0;
        }
    }
}

void FFSFileSystem::followChain(uint32_t first, const std::function<bool(uint32_t, ByteView)>& visit) {
    followLinks(first, [&](uint32_t current) -> std::optional<uint32_t> {
        // The view lasts until the visitor touches the cache again: take the link first.
        const ByteView block = cache_->view(current);
        const uint32_t next = readBE32(block, static_cast<size_t>(fsBlockSize_ - 16));
        if (visit(current, block)) {
            return std::nullopt;
        }
        return next;
    });
}

std::vector<int64_t> FFSFileSystem::collectBitmapBlocks(const RootBlock& root) {
    std::vector<int64_t> blocks;
    auto take = [&](uint32_t block) {
        checkBlockNumber(block);
        blocks.push_back(block);
    };
    for (uint32_t pointer : root.bitmapBlockPointers) {
        if (!isEnd(pointer)) {
            take(pointer);
        }
    }
    std::unordered_set<uint32_t> seen;
    uint32_t extension = root.bitmapExtensionBlock;
    while (!isEnd(extension) && static_cast<int>(seen.size()) < kMaxBitmapExtensions &&
           seen.insert(extension).second) {
        const Bytes block = readBlock(extension);
        const size_t longs = static_cast<size_t>(fsBlockSize_ / 4 - 1);
        for (size_t i = 0; i < longs; ++i) {
            const uint32_t pointer = readBE32(block, 4 * i);
            if (isEnd(pointer)) {
                break;
            }
            take(pointer);
        }
        extension = readBE32(block, static_cast<size_t>(fsBlockSize_ - 4));
    }
    return blocks;
}

void FFSFileSystem::markReachable(uint32_t directoryBlock, int depth,
                                  std::unordered_set<uint32_t>& visitedDirs) {
    if (depth >= kMaxMarkDepth || !visitedDirs.insert(directoryBlock).second) {
        return;
    }
    Bytes directory;
    try {
        directory = readBlock(directoryBlock);
    } catch (const AmigaDiskError&) {
        return;
    }
    const int64_t slots = ffsHashTableSize(directory);
    // What the walk needs of each header read ahead and parsed (kept small: the walk holds this of
    // every folder above the one it is in). One not held (or that did not parse: a bad checksum)
    // is read on its own and judged by its raw fields.
    struct Header {
        bool isFile;
        bool isFolder;
        uint32_t extension;
        uint32_t next;
    };
    std::unordered_map<uint32_t, Header> held;
    {
        const HeldHeaders read = readChainHeaders(directoryBlock, directory, slots);
        held.reserve(read.byBlock.size());
        for (const auto& [block, link] : read.byBlock) {
            if (link.index == HeldHeaders::kNotHeld)
                continue;
            const FFSEntry& entry = read.entries[link.index];
            const bool isFile = entry.kind == FFSEntry::Kind::file;
            if (isFile)
                for (const uint32_t data : entry.dataPtrs)
                    allocator_->markUsed(data);
            held.emplace(
                block, Header{isFile, entry.kind == FFSEntry::Kind::directory, entry.extension_, link.next});
        }
    }
    const auto s = static_cast<size_t>(fsBlockSize_);
    // A file's data blocks are in use as much as its headers: the table of a file header or an
    // extension block (its count at 8, the pointers from the end of the table backwards).
    const auto markData = [&](ByteView block) {
        const uint32_t count = std::min<uint32_t>(readBE32(block, 8), static_cast<uint32_t>(s / 4 - 56));
        for (uint32_t i = 0; i < count; ++i)
            allocator_->markUsed(readBE32(block, s - 204 - 4 * i));
    };
    for (int64_t slot = 0; slot < slots; ++slot) {
        uint32_t u = readBE32(directory, static_cast<size_t>(24 + 4 * slot));
        std::unordered_set<uint32_t> seen;
        while (!isEnd(u) && seen.size() < kMaxChainSteps && seen.insert(u).second) {
            allocator_->markUsed(u);
            Header header{};
            if (const auto found = held.find(u); found != held.end()) {
                header = found->second;
            } else {
                Bytes bytes;
                try {
                    bytes = readBlock(u);
                } catch (const AmigaDiskError&) {
                    break;
                }
                const bool isHeader = readBE32(bytes, 0) == 2;
                const auto secType = static_cast<int32_t>(readBE32(bytes, s - 4));
                header = {isHeader && secType == FFSSecType::file,
                          isHeader && secType == FFSSecType::directory, readBE32(bytes, s - 8),
                          readBE32(bytes, s - 16)};
                if (header.isFile)
                    markData(bytes);
            }
            if (header.isFile) {
                uint32_t x = header.extension;
                std::unordered_set<uint32_t> extSeen;
                while (!isEnd(x) && extSeen.size() < kMaxChainSteps && extSeen.insert(x).second) {
                    allocator_->markUsed(x);
                    try {
                        const Bytes extension = readBlock(x);
                        markData(extension);
                        x = readBE32(extension, s - 8);
                    } catch (const AmigaDiskError&) {
                        break;
                    }
                }
            } else if (header.isFolder) {
                markReachable(u, depth + 1, visitedDirs);
            }
            u = header.next;
        }
    }
}

std::vector<bool> FFSFileSystem::collectUsedBlocks() {
    std::vector<bool> used(static_cast<size_t>(layout_.totalFSBlocks), false);
    for (int64_t b = 0; b < layout_.reserved && b < layout_.totalFSBlocks; ++b) {
        used[static_cast<size_t>(b)] = true;
    }
    used[rootFSBlock_] = true;
    for (int64_t block : allocator_->bitmapFSBlocks()) {
        used[static_cast<size_t>(block)] = true;
    }
    // Bitmap extension blocks, from the root's chain.
    const RootBlock root = RootBlock::parse(readBlock(rootFSBlock_), rootFSBlock_);
    std::unordered_set<uint32_t> seen;
    uint32_t extension = root.bitmapExtensionBlock;
    while (!isEnd(extension) && static_cast<int>(seen.size()) < kMaxBitmapExtensions &&
           seen.insert(extension).second) {
        const Bytes block = readBlock(extension);
        used[extension] = true;
        extension = readBE32(block, static_cast<size_t>(fsBlockSize_ - 4));
    }
    // The tree is read inside a walk: each folder's headers in a few long requests, then its
    // files' extension blocks a round of every chain at a time, so a volume's free space comes
    // from a few long reads (a card image read from a cold cache waited on a read per block).
    const FFSReadAheadScope readingAhead(*cache_);
    std::unordered_set<uint32_t> visitedDirs;
    walkTree(rootFSBlock_, 0, used, visitedDirs);
    return used;
}

void FFSFileSystem::walkTree(uint32_t directoryBlock, int depth, std::vector<bool>& used,
                             std::unordered_set<uint32_t>& visitedDirs) {
    if (depth > kMaxTreeDepth) {
        damaged("directories nested deeper than " + std::to_string(kMaxTreeDepth));
    }
    if (!visitedDirs.insert(directoryBlock).second) {
        damaged("directory block " + std::to_string(directoryBlock) + " is reachable twice");
    }
    const Bytes directory = readBlock(directoryBlock);
    const int64_t slots = ffsHashTableSize(directory);
    readChainHeaders(directoryBlock, directory, slots);
    const auto s = static_cast<size_t>(fsBlockSize_);
    const uint32_t table = static_cast<uint32_t>(s / 4 - 56);
    // An extension chain still to be followed: its file's header, its next block, what it passed.
    struct Extensions {
        uint32_t header;
        uint32_t next;
        std::unordered_set<uint32_t> seen;
    };
    std::vector<Extensions> chains;
    std::vector<uint32_t> drawers;
    for (int64_t slot = 0; slot < slots; ++slot) {
        followChain(readBE32(directory, static_cast<size_t>(24 + 4 * slot)),
                    [&](uint32_t block, ByteView data) {
                        used[block] = true;
                        const FFSEntry entry = FFSEntry::parse(data, flags_.isLongNameFS);
                        if (entry.kind == FFSEntry::Kind::directory) {
                            drawers.push_back(block);
                        } else if (entry.kind == FFSEntry::Kind::file) {
                            if (entry.highSeq > table) {
                                damaged("file header " + std::to_string(entry.fsBlock) + " claims " +
                                        std::to_string(entry.highSeq) + " data blocks in a table of " +
                                        std::to_string(table));
                            }
                            for (uint32_t b : entry.dataPtrs) {
                                checkBlockNumber(b);
                                used[b] = true;
                            }
                            if (!isEnd(entry.extension_))
                                chains.push_back({entry.fsBlock, entry.extension_, {}});
                        }
                        return false;
                    });
    }
    while (!chains.empty()) {
        std::vector<uint32_t> round;
        for (const auto& chain : chains) {
            checkBlockNumber(chain.next);
            round.push_back(chain.next);
        }
        cache_->readAhead(std::move(round));
        std::vector<Extensions> going;
        for (auto& chain : chains) {
            const uint32_t x = chain.next;
            if (!chain.seen.insert(x).second) {
                damaged("extension chain of file header " + std::to_string(chain.header) +
                        " loops at block " + std::to_string(x));
            }
            used[x] = true;
            chain.next = extensionBlockData(x, [&](uint32_t b) {
                checkBlockNumber(b);
                used[b] = true;
            });
            if (!isEnd(chain.next))
                going.push_back(std::move(chain));
        }
        chains = std::move(going);
    }
    for (const uint32_t drawer : drawers)
        walkTree(drawer, depth + 1, used, visitedDirs);
}

// ---- names ----

std::string FFSFileSystem::storedName(const std::string& name) const {
    const Bytes bytes = amigaLatin1Bytes(name);
    const auto limit = static_cast<size_t>(maxNameLength());
    if (bytes.size() <= limit) {
        return name;
    }
    return latin1ToUtf8(ByteView(bytes).first(limit));
}

std::vector<int64_t> FFSFileSystem::hashSlotCandidates(const std::string& name, int64_t htSize) const {
    return hashSlotCandidates(amigaLatin1Bytes(name), htSize);
}

std::vector<int64_t> FFSFileSystem::hashSlotCandidates(ByteView full, int64_t htSize) const {
    const ByteView stored = full.first(std::min(full.size(), static_cast<size_t>(maxNameLength())));
    std::vector<int64_t> slots{ffsHashNameBytes(stored, htSize, flags_.isInternational)};
    for (int64_t slot : {ffsHashNameBytes(full, htSize, false), ffsHashNameBytes(stored, htSize, false)}) {
        if (std::find(slots.begin(), slots.end(), slot) == slots.end()) {
            slots.push_back(slot);
        }
    }
    return slots;
}

ByteView FFSFileSystem::nameBytes(ByteView header) const {
    const auto s = static_cast<size_t>(fsBlockSize_);
    const size_t at = flags_.isLongNameFS ? s - 184 : s - 80;
    const size_t field = flags_.isLongNameFS ? 112 : 32;
    return header.subspan(at + 1, std::min<size_t>(header[at], field - 1));
}

// ---- lookup and listing ----

std::optional<uint32_t> FFSFileSystem::findEntry(const std::string& name, uint32_t directoryBlock) {
    const Bytes directory = readBlock(directoryBlock);
    const int64_t slots = ffsHashTableSize(directory);
    // Compared as stored: the Latin-1 bytes, cut to the volume's name length.
    Bytes converted;
    const ByteView full = ffsLatin1Name(name, converted);
    const ByteView stored = full.first(std::min(full.size(), static_cast<size_t>(maxNameLength())));
    std::vector<int64_t> order = hashSlotCandidates(full, slots);
    if (static_cast<int64_t>(stored.size()) == maxNameLength()) {
        for (int64_t slot = 0; slot < slots; ++slot) {
            if (std::find(order.begin(), order.end(), slot) == order.end()) {
                order.push_back(slot);
            }
        }
    }
    std::optional<uint32_t> found;
    for (int64_t slot : order) {
        followChain(readBE32(directory, static_cast<size_t>(24 + 4 * slot)),
                    [&](uint32_t block, ByteView data) {
                        if (ffsNameBytesEqual(nameBytes(data), stored, flags_.isInternational)) {
                            found = block;
                            return true;
                        }
                        return false;
                    });
        if (found) {
            break;
        }
    }
    return found;
}

uint32_t FFSFileSystem::resolveDirectory(const std::string& path) {
    uint32_t current = rootFSBlock_;
    for (const auto& component : splitPathComponents(path)) {
        const auto block = findEntry(component, current);
        if (!block) {
            throw AmigaDiskError::pathNotFound(component);
        }
        const Bytes header = readBlock(*block);
        if (static_cast<int32_t>(readBE32(header, static_cast<size_t>(fsBlockSize_ - 4))) !=
            FFSSecType::directory) {
            throw AmigaDiskError::notADirectory(component);
        }
        current = *block;
    }
    return current;
}

std::vector<FFSEntry> FFSFileSystem::entries(uint32_t directoryBlock) {
    const Bytes directory = readBlock(directoryBlock);
    const int64_t slots = ffsHashTableSize(directory);
    const FFSReadAheadScope readingAhead(*cache_);
    HeldHeaders held = readChainHeaders(directoryBlock, directory, slots);
    // The entries in the order the chains list them: those read ahead where they are, the others
    // read on their own (a deque: its entries stay where they are as it grows).
    std::vector<FFSEntry*> list;
    std::deque<FFSEntry> readAlone;
    // Each entry is a block of its own in one chain of this directory only: a chain that reaches a
    // block already listed (another slot's chain, as a damaged disk or one read with the wrong DOS
    // type makes them) ends there, so each entry is listed once and no directory lists more
    // entries than the volume has blocks. (A directory that holds itself lists itself once; the
    // walks through it find the loop.) The chains are followed slot by slot as they lie, whatever
    // order their headers were read in, so a damaged directory lists what it always did.
    list.reserve(std::max(held.entries.size(), static_cast<size_t>(std::min<int64_t>(slots, 128))));
    const auto s = static_cast<size_t>(fsBlockSize_);
    for (int64_t slot = 0; slot < slots; ++slot) {
        followLinks(readBE32(directory, static_cast<size_t>(24 + 4 * slot)),
                    [&](uint32_t block) -> std::optional<uint32_t> {
                        HeldHeaders::Link& link = held.byBlock[block];
                        if (link.listed)
                            return std::nullopt;
                        link.listed = true;
                        if (link.index != HeldHeaders::kNotHeld) {
                            list.push_back(&held.entries[link.index]);
                            return link.next;
                        }
                        // Not read ahead: read on its own, where its fault is reported.
                        const ByteView data = cache_->view(block);
                        const uint32_t next = readBE32(data, s - 16);
                        list.push_back(&readAlone.emplace_back(FFSEntry::parse(data, flags_.isLongNameFS)));
                        return next;
                    });
    }
    // Sorted by name through their indices: each key and entry stays where it is until the end.
    std::vector<std::string> keys;
    std::vector<uint32_t> order;
    keys.reserve(list.size());
    order.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        keys.push_back(upperForSorting(list[i]->name));
        order.push_back(static_cast<uint32_t>(i));
    }
    // Equal names (a damaged disk) keep the order of the chains.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = keys[a].compare(keys[b]);
        return c < 0 || (c == 0 && a < b);
    });
    std::vector<FFSEntry> sorted;
    sorted.reserve(list.size());
    for (const uint32_t i : order) {
        sorted.push_back(std::move(*list[i]));
    }
    return sorted;
}

std::vector<FFSEntry> FFSFileSystem::listDirectory(const std::string& path) {
    return entries(resolveDirectory(path));
}

std::vector<AmigaVolumeEntry> FFSFileSystem::listEntries(const std::string& path) {
    std::vector<AmigaVolumeEntry> result;
    for (const auto& entry : listDirectory(path)) {
        result.push_back(AmigaVolumeEntry{entry.name, entry.isDirectory(), int64_t{entry.byteSize},
                                          entry.protect, entry.modified(), entry.comment, entry.linkKind()});
    }
    return result;
}

void FFSFileSystem::walkEntriesBelow(uint32_t directoryBlock, const std::string& prefix,
                                     const std::function<void(const std::string&, const FFSEntry&)>& visit,
                                     std::unordered_set<uint32_t>& visitedDirs, int depth,
                                     bool passOverLoops) {
    if (depth > kMaxTreeDepth || !visitedDirs.insert(directoryBlock).second) {
        if (passOverLoops)
            return;
        damaged("directory tree loops at block " + std::to_string(directoryBlock));
    }
    for (const auto& entry : entries(directoryBlock)) {
        const std::string path = joinAmigaPath(prefix, entry.name);
        visit(path, entry);
        if (entry.isDirectory()) {
            walkEntriesBelow(entry.fsBlock, path, visit, visitedDirs, depth + 1, passOverLoops);
        }
    }
}

void FFSFileSystem::walkEntries(const std::string& path,
                                const std::function<void(const std::string&, const FFSEntry&)>& visit,
                                bool passOverLoops) {
    const FFSReadAheadScope readingAhead(*cache_);
    readWholeWhenSmall();
    std::unordered_set<uint32_t> visited;
    walkEntriesBelow(resolveDirectory(path), "", visit, visited, 0, passOverLoops);
}

std::vector<std::string> FFSFileSystem::listRecursive(const std::string& path) {
    std::vector<std::string> out;
    walkEntries(path, [&out](const std::string& below, const FFSEntry&) { out.push_back(below); });
    return out;
}

// ---- bookkeeping ----

void FFSFileSystem::setRootBitmapFlag(bool valid, bool stampDates) {
    Bytes root = readBlock(rootFSBlock_);
    const auto s = static_cast<size_t>(fsBlockSize_);
    writeBE32Signed(root, valid ? RootBlock::bitmapValid : 0, RootBlock::bitmapFlagOffset(s));
    if (stampDates) {
        const AmigaDate now = ffsDateStamp(std::chrono::system_clock::now());
        for (size_t at : {RootBlock::rootAlterationOffset(s), RootBlock::diskAlterationOffset(s)}) {
            writeBE32(root, now.days, at);
            writeBE32(root, now.minutes, at + 4);
            writeBE32(root, now.ticks, at + 8);
        }
    }
    embedFFSBlockChecksum(root);
    writeBlock(rootFSBlock_, root);
    cache_->writeBack();
    // The callers sync next.
    cache_->settle();
}

void FFSFileSystem::beginWrite() {
    if (flags_.isDirCache) {
        throw AmigaDiskError::unsupportedOperation(
            "writing to a DOS\\5 volume is not supported: its directory caches would go stale");
    }
    if (writesRefused_) {
        throw AmigaDiskError::unsupportedOperation(*writesRefused_);
    }
    if (device_->isReadOnly()) {
        throw AmigaDiskError::unsupportedOperation("the volume is open read-only");
    }
    if (!rootMarkedInvalid_) {
        // Until flush() the bitmap on disk lags behind; say so first, so a crash in between
        // makes AmigaOS validate the volume instead of trusting a stale bitmap.
        setRootBitmapFlag(false, false);
        device_->sync();
        rootMarkedInvalid_ = true;
    }
}

void FFSFileSystem::flush() {
    if (device_->isReadOnly() || writesRefused_ || flags_.isDirCache) {
        return;
    }
    cache_->writeBack();
    cache_->settle();
    if (!rootMarkedInvalid_ && !allocator_->hasPendingChanges()) {
        return;
    }
    if (!rootMarkedInvalid_) {
        setRootBitmapFlag(false, false);
        device_->sync();
        rootMarkedInvalid_ = true;
    }
    allocator_->flush(*device_);
    device_->sync();
    setRootBitmapFlag(true, true);
    device_->sync();
    rootMarkedInvalid_ = false;
}

AmigaVolumeInfo FFSFileSystem::volumeInfo() {
    markReachableBlocks();
    return AmigaVolumeInfo{volumeName(), layout_.totalFSBlocks * fsBlockSize_,
                           allocator_->cachedFreeCount() * fsBlockSize_};
}

std::string FFSFileSystem::volumeName() {
    return RootBlock::parse(readBlock(rootFSBlock_), rootFSBlock_).diskName;
}

} // namespace DiskKit
