/*
 * Creates, replaces and deletes files, directories and links on an FFS or OFS volume. Operations
 * that start from a path run inside asOneChange, resolve the parent directory to a block number
 * and pass that to helpers working on blocks. A new object is built first: its blocks are
 * allocated and filled, its header is checksummed, and only then is that header hooked into one of
 * the parent's hash chains. These steps share the block cache, the allocator and the chain tails
 * remembered in chainTails_, and beginWrite has to come before the first allocation or free.
 */
#include <chrono>
#include <unordered_set>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSNames.hpp"

namespace DiskKit {

namespace {

// Both 0 and 0xFFFFFFFF end a list of block numbers, so a plain comparison with zero is not enough
// when following pointers.
bool isEnd(uint32_t block) {
    return block == 0 || block == 0xFFFFFFFFu;
}

// Runs of new data blocks shorter than this go through the block cache; longer ones are
// written at once (nothing points at them until their header is written).
constexpr size_t kCachedDataRun = 64;

} // namespace

// Measures the name by its converted bytes, since those are what gets stored and hashed; the
// length of the string passed in can differ. Throws before anything is allocated, so callers run
// it ahead of their first change.
void FFSFileSystem::checkNewName(const std::string& name) const {
    Bytes converted;
    const auto length = static_cast<int64_t>(ffsLatin1Name(name, converted).size());
    if (length > maxNameLength()) {
        // Cutting would silently turn it into another name, possibly one that already exists.
        throw AmigaDiskError::invalidName(name, "name exceeds " + std::to_string(maxNameLength()) +
                                                    " characters for this filesystem");
    }
    // AmigaDOS reads ':' as the end of a volume name and '/' as a directory separator, so an entry
    // holding either could not be reached by its path.
    if (name.find_first_of(":/") != std::string::npos) {
        throw AmigaDiskError::invalidName(name, "name must not contain '/' or ':'");
    }
}

// The block comes back without a checksum: callers still add fields, and embedFFSBlockChecksum
// must be their last step before writing.
Bytes FFSFileSystem::newHeaderBlock(uint32_t block, uint32_t parent, const std::string& name, int32_t secType,
                                    AmigaTimePoint date) {
    Bytes header(static_cast<size_t>(fsBlockSize_), 0);
    fillHeaderBlock(header, block, parent, name, secType, date);
    return header;
}

// Most fields are placed by their distance from the block's end, so one layout serves all block
// sizes: with 512 bytes the parent lands at 500 and the secondary type at 508. Neither the
// checksum nor the hash chain link at s - 16 is set here.
void FFSFileSystem::fillHeaderBlock(MutableByteView header, uint32_t block, uint32_t parent,
                                    const std::string& name, int32_t secType, AmigaTimePoint date) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    writeBE32(header, 2, 0);
    writeBE32(header, block, 4);
    // Number of table entries in the block: 512 / 4 - 56 = 72. In a file header the same space
    // holds data block pointers.
    writeBE32(header, static_cast<uint32_t>(s / 4 - 56), 12);
    const AmigaDate stamp = ffsDateStamp(date);
    // The long name field starts at s - 184 and runs over the usual date position (328 + 110
    // passes 420 in a 512-byte block), so such volumes keep the date behind it.
    const size_t dateAt = flags_.isLongNameFS ? s - 60 : s - 92;
    writeBE32(header, stamp.days, dateAt);
    writeBE32(header, stamp.minutes, dateAt + 4);
    writeBE32(header, stamp.ticks, dateAt + 8);
    if (flags_.isLongNameFS) {
        writeBSTR(header, name, s - 184, 110);
    } else {
        writeBSTR(header, name, s - 80, 31);
    }
    writeBE32(header, parent, s - 12);
    writeBE32Signed(header, secType, s - 4);
}

// Appends an entry to its chain in the directory. The entry's own header must already be written
// with an end marker as its link, because it becomes the last one and the next insert may follow
// it.
void FFSFileSystem::insertIntoHashChain(uint32_t block, const std::string& name, uint32_t directory) {
    checkBlockNumber(directory);
    // Hashed as stored: the Latin-1 bytes, cut to the volume's name length.
    Bytes converted;
    const ByteView full = ffsLatin1Name(name, converted);
    const ByteView stored = full.first(std::min(full.size(), static_cast<size_t>(maxNameLength())));
    uint32_t first = 0;
    size_t slotAt = 0;
    {
        // Read before following the chain, which may replace the view.
        const ByteView dir = cache_->view(directory);
        // The table starts at byte 24 with four bytes a slot, so hash 5 gives offset 44. That byte
        // offset, not the slot number, is also the key in chainTails_.
        slotAt = static_cast<size_t>(
            24 + 4 * ffsHashNameBytes(stored, ffsHashTableSize(dir), flags_.isInternational));
        first = readBE32(dir, slotAt);
    }
    // The new entry goes at the end of its chain: the slot itself, or the last entry's link.
    uint32_t target = directory;
    size_t linkAt = slotAt;
    if (!isEnd(first)) {
        const auto s = static_cast<size_t>(fsBlockSize_);
        auto& tails = chainTails_[directory];
        const auto known = tails.find(slotAt);
        bool atTail = false;
        // A remembered tail is only a hint that saves walking the chain. It counts if the block is
        // still a header (type 2), still has no successor and still belongs to this directory. It
        // must also differ from the new block: a freed number may have been handed out again, and
        // the entry would then link to itself.
        if (known != tails.end() && known->second != block) {
            const ByteView tail = cache_->view(known->second);
            atTail = readBE32(tail, 0) == 2 && isEnd(readBE32(tail, s - 16)) &&
                     readBE32(tail, s - 12) == directory;
        }
        if (atTail) {
            target = known->second;
        } else {
            // Returning false keeps the walk going, so target ends up as the last block visited.
            followChain(first, [&](uint32_t current, ByteView) {
                target = current;
                return false;
            });
        }
        linkAt = s - 16;
    }
    // The target is either the directory or another entry's header; both keep their checksum in
    // the same way, so one edit serves both cases.
    cache_->edit(target, false, [&](MutableByteView bytes) {
        writeBE32(bytes, block, linkAt);
        embedFFSBlockChecksum(bytes);
    });
    // The entry just appended is now the tail, which spares the next insert into this slot the
    // walk.
    chainTails_[directory][slotAt] = block;
}

// Puts the successor where the block's number stood, in the slot itself or in the link of the
// entry before it. A replacement header must already carry the old block's link, or the rest of
// the chain would be cut off. If no chain names the block, nothing is written.
void FFSFileSystem::unlinkFromHashChain(uint32_t block, const std::string& name, uint32_t directory,
                                        std::optional<uint32_t> replacement) {
    // Taking out an entry can make a remembered tail wrong, so the directory's tails are all
    // dropped and found again by later inserts.
    chainTails_.erase(directory);
    Bytes dir = readBlock(directory);
    const auto s = static_cast<size_t>(fsBlockSize_);
    const uint32_t successor = replacement ? *replacement : readBE32(readBlock(block), s - 16);
    const int64_t slots = ffsHashTableSize(dir);
    // Slots the name may hash to are tried first; the others follow, so an entry filed under an
    // unexpected slot is found as well, only more slowly.
    std::vector<int64_t> order = hashSlotCandidates(name, slots);
    for (int64_t slot = 0; slot < slots; ++slot) {
        if (std::find(order.begin(), order.end(), slot) == order.end()) {
            order.push_back(slot);
        }
    }
    for (int64_t slot : order) {
        const auto slotAt = static_cast<size_t>(24 + 4 * slot);
        if (readBE32(dir, slotAt) == block) {
            writeBE32(dir, successor, slotAt);
            embedFFSBlockChecksum(dir);
            writeBlock(directory, dir);
            // The unlinked blocks are freed next and may be reused at once: the disk must stop
            // pointing at them before anything new lands there.
            cache_->writeBack();
            return;
        }
        bool done = false;
        followChain(readBE32(dir, slotAt), [&](uint32_t current, ByteView data) {
            // The match is made on the entry before the block, as its link is the one to change.
            if (readBE32(data, s - 16) == block) {
                Bytes changed(data.begin(), data.end());
                writeBE32(changed, successor, s - 16);
                embedFFSBlockChecksum(changed);
                writeBlock(current, changed);
                cache_->writeBack();
                done = true;
                return true;
            }
            return false;
        });
        if (done) {
            return;
        }
    }
}

// Counts what freeing the file would give back: the header, its data blocks and its extension
// blocks. With 512-byte blocks, a file of 100 data blocks gives 1 + 100 + 1 = 102.
int64_t FFSFileSystem::countFileBlocks(uint32_t header) {
    const FFSEntry entry = FFSEntry::parse(readBlock(header), flags_.isLongNameFS);
    int64_t count = 1;
    for (uint32_t block : fileBlockList(entry)) {
        count += isEnd(block) ? 0 : 1;
    }
    std::unordered_set<uint32_t> seen;
    // The set ends the count if the extension chain comes back to a block already counted;
    // freeFileBlocks reports such a loop as damage instead.
    for (uint32_t x = entry.extension_; !isEnd(x) && seen.insert(x).second;) {
        count += 1;
        x = readBE32(readBlock(x), static_cast<size_t>(fsBlockSize_ - 8));
    }
    return count;
}

// Follows the header and then its extension blocks, freeing the data blocks each one lists before
// the block itself. Must run after beginWrite.
void FFSFileSystem::freeFileBlocks(uint32_t header) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    std::unordered_set<uint32_t> seen;
    uint32_t current = header;
    while (!isEnd(current)) {
        if (!seen.insert(current).second) {
            damaged("extension chain loops at block " + std::to_string(current));
        }
        const Bytes block = readBlock(current);
        const uint32_t type = readBE32(block, 0);
        // Only a file header (type 2) or an extension block (type 16) is taken apart. At anything
        // else the walk stops, so that a stray pointer does not free blocks of another object.
        if (static_cast<int32_t>(readBE32(block, s - 4)) != FFSSecType::file || (type != 2 && type != 16)) {
            return;
        }
        const int64_t table = static_cast<int64_t>(s / 4 - 56);
        // The stored count is limited to the table size, so a damaged value cannot lead the loop
        // out of the table. Pointers run downwards: in a 512-byte block the first is at 308 and
        // the 72nd at 24.
        const int64_t count = std::min<int64_t>(readBE32(block, 8), table);
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t data = readBE32(block, static_cast<size_t>(s - 204 - 4 * i));
            if (!isEnd(data)) {
                allocator_->free(data);
            }
        }
        const uint32_t next = readBE32(block, s - 8);
        allocator_->free(current);
        current = next;
    }
}

// Removes one name from a directory; a missing name is no error, which lets callers use this to
// clear the way for a new entry. What happens to the blocks depends on the secondary type and on
// whether hard links still lead to the object.
void FFSFileSystem::deleteEntry(const std::string& name, uint32_t directory) {
    const auto header = findEntry(name, directory);
    if (!header) {
        return;
    }
    const auto s = static_cast<size_t>(fsBlockSize_);
    const Bytes block = readBlock(*header);
    const auto secType = static_cast<int32_t>(readBE32(block, s - 4));
    // A hard link owns just its header. It is first detached from the object it refers to, then
    // taken out of its directory, and the object stays.
    if (secType == FFSSecType::hardLinkDirectory || secType == FFSSecType::hardLinkFile) {
        beginWrite();
        unhookHardLink(*header);
        unlinkFromHashChain(*header, name, directory);
        allocator_->free(*header);
        return;
    }
    if ((secType == FFSSecType::directory || secType == FFSSecType::file) && readBE32(block, s - 40) != 0) {
        // Still reachable through its links: only this name goes, the object lives on under the
        // first link's name, with all it holds.
        moveToFirstLink(*header, name, directory);
        return;
    }
    // Checked ahead of beginWrite, so refusing a filled directory changes nothing.
    if (secType == FFSSecType::directory) {
        const int64_t slots = ffsHashTableSize(block);
        for (int64_t slot = 0; slot < slots; ++slot) {
            if (!isEnd(readBE32(block, static_cast<size_t>(24 + 4 * slot)))) {
                throw AmigaDiskError::unsupportedOperation(name + " is a directory that is not empty");
            }
        }
    }
    beginWrite();
    if (secType == FFSSecType::file) {
        freeFileBlocks(*header);
    } else {
        allocator_->free(*header);
    }
    // The successor is read from the removed header, so its bytes must still be readable after the
    // free above. Nothing is allocated in between, and the unlinking writes back before it
    // returns.
    unlinkFromHashChain(*header, name, directory);
}

void FFSFileSystem::deleteItem(const std::string& path) {
    asOneChange([&] {
        const auto components = splitPathComponents(path);
        if (components.empty()) {
            return;
        }
        const uint32_t directory = parentDirectoryOf(components);
        deleteEntry(components.back(), directory);
    });
}

void FFSFileSystem::makeDirectory(const std::string& path) {
    asOneChange([&] { makeDirectoryPath(path); });
}

// Walks down from the root and creates each directory that is missing. The flag is reset for each
// component, so made tells about the last one only; an empty path gives the root block and false.
uint32_t FFSFileSystem::makeDirectoryPath(const std::string& path, bool* made) {
    uint32_t current = rootFSBlock_;
    bool madeLast = false;
    for (const auto& component : splitPathComponents(path)) {
        madeLast = false;
        current = directoryIn(current, component, &madeLast);
    }
    if (made) {
        *made = madeLast;
    }
    return current;
}

// The doubled optional has three states: not given means look the name up here, given but empty
// means the caller knows the name is absent, and a value is the existing header's block. The made
// flag is written only on creation, so callers preset it to false.
uint32_t FFSFileSystem::directoryIn(uint32_t parent, const std::string& name, bool* made,
                                    const std::optional<std::optional<uint32_t>>& known) {
    if (const auto existing = known ? *known : findEntry(name, parent)) {
        // Files and links fail this test too, including a hard link that leads to a directory.
        if (static_cast<int32_t>(readBE32(readBlock(*existing), static_cast<size_t>(fsBlockSize_ - 4))) !=
            FFSSecType::directory) {
            throw AmigaDiskError::notADirectory(name);
        }
        return *existing;
    }
    checkNewName(name);
    beginWrite();
    const uint32_t block = allocateBlock();
    Bytes header =
        newHeaderBlock(block, parent, name, FFSSecType::directory, std::chrono::system_clock::now());
    embedFFSBlockChecksum(header);
    writeBlock(block, header);
    // Linked in last, when the header it leads to is complete.
    insertIntoHashChain(block, name, parent);
    if (made) {
        *made = true;
    }
    return block;
}

void FFSFileSystem::writeFile(const std::string& path, ByteView data, bool overwrite, uint32_t protection) {
    writeFileImpl(path, data, overwrite, AmigaEntryMetadata{protection, {}, std::nullopt});
}

// Always replaces an existing entry, unlike the overload with the overwrite flag.
void FFSFileSystem::writeFile(const std::string& path, ByteView data, const AmigaEntryMetadata& metadata) {
    writeFileImpl(path, data, true, metadata);
}

void FFSFileSystem::writeFileImpl(const std::string& path, ByteView data, bool overwrite,
                                  const AmigaEntryMetadata& metadata) {
    asOneChange([&] {
        const auto components = splitPathComponents(path);
        // The header stores the file size in 32 bits, so a larger size could not be recorded.
        if (data.size() > 0xFFFFFFFFull) {
            throw AmigaDiskError::fileTooLarge(path, static_cast<int64_t>(data.size()), 0xFFFFFFFFull);
        }
        if (components.empty()) {
            throw AmigaDiskError::pathNotFound(path);
        }
        const std::string& name = components.back();
        checkNewName(name);
        const uint32_t directory = parentDirectoryOf(components);
        const auto existing = findEntry(name, directory);
        if (existing && !overwrite) {
            throw AmigaDiskError::entryExists(path);
        }
        writeFileInto(directory, name, existing, data, metadata, nullptr);
    });
}

// Expects a checked name and the result of looking it up in the directory. Opens no change of its
// own, so it has to be called within one.
void FFSFileSystem::writeFileInto(uint32_t directory, const std::string& name,
                                  std::optional<uint32_t> existing, ByteView data,
                                  const AmigaEntryMetadata& metadata,
                                  const std::shared_ptr<const void>& dataOwner) {
    if (existing) {
        // The old file is only given up once the new one is sure to fit in its place.
        const auto s = static_cast<size_t>(fsBlockSize_);
        const auto secType = static_cast<int32_t>(readBE32(readBlock(*existing), s - 4));
        // An object with hard links is not freed but moves to its first link's place.
        const bool linked = (secType == FFSSecType::file || secType == FFSSecType::directory) &&
                            readBE32(readBlock(*existing), s - 40) != 0;
        // A linked object gives back nothing, a file all its blocks, anything else its header
        // alone. With 10 blocks free, an old file of 20 and a new one needing 25, available is 30:
        // enough, but only if the old file goes first.
        const int64_t reclaimed = linked ? 0 : secType == FFSSecType::file ? countFileBlocks(*existing) : 1;
        const int64_t required = blocksNeededForFile(static_cast<int64_t>(data.size()));
        const int64_t available = allocator_->cachedFreeCount() + reclaimed;
        if (available < required) {
            throw AmigaDiskError::diskFull(required, available);
        }
        // With room for both, the new file is written beside the old one and takes its place
        // in the hash chain with a single block write, so a crash leaves one or the other.
        const bool plainFile = secType == FFSSecType::file && readBE32(readBlock(*existing), s - 40) == 0;
        if (plainFile && allocator_->cachedFreeCount() >= required) {
            writeFileBlocks(name, data, directory, metadata.protection, &metadata, *existing, dataOwner);
            return;
        }
        // For a directory that still holds entries this throws, and the new file is not begun.
        deleteEntry(name, directory);
    }
    writeFileBlocks(name, data, directory, metadata.protection, &metadata, std::nullopt, dataOwner);
}

// For 512-byte FFS blocks the header lists 72 data blocks and so does each extension: 72 need no
// extension, 73 to 144 need one, 145 need two. OFS blocks hold 24 bytes less, as each starts with
// its own header. An empty file takes one block.
int64_t FFSFileSystem::blocksNeededForFile(int64_t size) const {
    const int64_t payload = flags_.isOFS ? fsBlockSize_ - 24 : fsBlockSize_;
    const int64_t table = fsBlockSize_ / 4 - 56;
    const int64_t dataBlocks = (size + payload - 1) / payload;
    const int64_t extBlocks = dataBlocks <= table ? 0 : (dataBlocks - 1) / table;
    return 1 + extBlocks + dataBlocks;
}

// Writes count neighbouring blocks, starting with the file's data block number first. The caller
// guarantees that they are consecutive on disk, which is why checking the two ends covers those
// between.
void FFSFileSystem::writeDataRun(const std::vector<uint32_t>& blocks, size_t first, size_t count,
                                 uint32_t header, ByteView data,
                                 const std::shared_ptr<const void>& dataOwner) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    checkBlockNumber(blocks[first]);
    checkBlockNumber(blocks[first + count - 1]);
    if (!flags_.isOFS && count < kCachedDataRun) {
        // FFS data blocks are the file's bytes as they are; the cache pads the last block.
        const size_t from = first * s;
        const ByteView piece = data.subspan(from, std::min(count * s, data.size() - from));
        // With an owner, the cache gets the view along with the object that keeps its bytes alive.
        // Without one, the bytes are copied, since the caller's buffer may be gone by the time of
        // the write-back.
        if (dataOwner) {
            cache_->writeData(blocks[first], piece, dataOwner);
        } else {
            cache_->writeData(blocks[first], Bytes(piece.begin(), piece.end()));
        }
        return;
    }
    const size_t payload = flags_.isOFS ? s - 24 : s;
    Bytes run(count * s, 0);
    for (size_t k = 0; k < count; ++k) {
        const size_t index = first + k;
        const size_t from = index * payload;
        // The last block may be partly filled: 1000 bytes on OFS with 512-byte blocks split into
        // 488, 488 and 24. The rest stays zero from the buffer's creation.
        const size_t length = std::min(payload, data.size() - from);
        MutableByteView block = MutableByteView(run).subspan(k * s, s);
        if (flags_.isOFS) {
            writeBE32(block, 8, 0);
            writeBE32(block, header, 4);
            // OFS data blocks are numbered from 1. Each also names its successor, which may lie in
            // a later run, so the lookup uses the whole list.
            writeBE32(block, static_cast<uint32_t>(index + 1), 8);
            writeBE32(block, static_cast<uint32_t>(length), 12);
            writeBE32(block, index + 1 < blocks.size() ? blocks[index + 1] : 0, 16);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), length, block.begin() + 24);
            embedFFSBlockChecksum(block);
        } else {
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), length, block.begin());
        }
    }
    if (count < kCachedDataRun) {
        // Small files: their data joins the neighbouring header in one write-back.
        cache_->writeData(blocks[first], std::move(run));
        return;
    }
    cache_->writeNow(blocks[first], std::move(run));
}

// Writes data blocks, then extensions, then the header, and makes the file visible last of all.
// With replacing set, the new header takes the old one's place in the chain; otherwise it is
// appended as a new entry.
void FFSFileSystem::writeFileBlocks(const std::string& name, ByteView data, uint32_t parent,
                                    uint32_t protection, const AmigaEntryMetadata* metadata,
                                    std::optional<uint32_t> replacing,
                                    const std::shared_ptr<const void>& dataOwner) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    const size_t payload = flags_.isOFS ? s - 24 : s;
    const size_t table = s / 4 - 56;
    const size_t dataCount = (data.size() + payload - 1) / payload;
    const size_t extCount = dataCount <= table ? 0 : (dataCount - 1) / table;
    const int64_t required = blocksNeededForFile(static_cast<int64_t>(data.size()));
    // Tested before beginWrite, so a full disk is reported with nothing allocated.
    if (allocator_->cachedFreeCount() < required) {
        throw AmigaDiskError::diskFull(required, allocator_->cachedFreeCount());
    }
    beginWrite();
    const uint32_t header = allocateBlock();
    const std::vector<uint32_t> extensions = allocateBlocks(static_cast<int64_t>(extCount));
    // Data blocks go to the cache as pieces of their own (or around it), which are new by nature.
    const std::vector<uint32_t> blocks = allocator_->allocate(static_cast<int64_t>(dataCount));

    // Consecutive data blocks go to the device in one write.
    for (size_t index = 0; index < blocks.size();) {
        size_t run = 1;
        // Blocks 10, 11, 12 and 40 become a run of three and a run of one. The cap bounds the
        // buffer writeDataRun builds: 2048 blocks of 512 bytes are 1 MiB.
        while (index + run < blocks.size() && blocks[index + run] == blocks[index] + run && run < 2048) {
            ++run;
        }
        writeDataRun(blocks, index, run, header, data, dataOwner);
        index += run;
    }

    for (size_t j = 0; j < extensions.size(); ++j) {
        Bytes ext(s, 0);
        writeBE32(ext, 16, 0);
        writeBE32(ext, extensions[j], 4);
        // The header covers the first table entries, so with 100 blocks and a table of 72 the
        // first extension starts at index 72 and holds 28.
        const size_t firstIndex = table + j * table;
        const size_t count = std::min(table, blocks.size() - firstIndex);
        writeBE32(ext, static_cast<uint32_t>(count), 8);
        writeBE32(ext, static_cast<uint32_t>(table), 12);
        for (size_t k = 0; k < count; ++k) {
            writeBE32(ext, blocks[firstIndex + k], s - 204 - 4 * k);
        }
        writeBE32(ext, header, s - 12);
        writeBE32(ext, j + 1 < extensions.size() ? extensions[j + 1] : 0, s - 8);
        writeBE32Signed(ext, FFSSecType::file, s - 4);
        embedFFSBlockChecksum(ext);
        writeBlock(extensions[j], ext);
    }

    const AmigaTimePoint now = std::chrono::system_clock::now();
    // The chain link the new header takes over, read before the header is being filled in.
    const uint32_t replacedLink = replacing ? readBE32(readBlock(*replacing), s - 16) : 0;
    checkBlockNumber(header);
    cache_->edit(header, true, [&](MutableByteView head) {
        fillHeaderBlock(head, header, parent, name, FFSSecType::file, now);
        const size_t inHeader = std::min(table, blocks.size());
        writeBE32(head, static_cast<uint32_t>(inHeader), 8);
        writeBE32(head, blocks.empty() ? 0 : blocks[0], 16);
        for (size_t k = 0; k < inHeader; ++k) {
            writeBE32(head, blocks[k], s - 204 - 4 * k);
        }
        writeBE32(head, protection, s - 192);
        writeBE32(head, static_cast<uint32_t>(data.size()), s - 188);
        writeBE32(head, extensions.empty() ? 0 : extensions[0], s - 8);
        if (metadata) {
            applyMetadata(head, *metadata);
        }
        // When replacing, the rest of the chain now hangs on the new header as well, so a single
        // pointer change swaps the files. Otherwise this is 0, the end marker insertIntoHashChain
        // needs. The checksum follows as it covers all these fields.
        writeBE32(head, replacedLink, s - 16);
        embedFFSBlockChecksum(head);
    });
    if (replacing) {
        // The old blocks are freed only after the swap. As the new ones were allocated before
        // that, the two sets cannot overlap.
        unlinkFromHashChain(*replacing, name, parent, header);
        freeFileBlocks(*replacing);
    } else {
        insertIntoHashChain(header, name, parent);
    }
}

void FFSFileSystem::createSoftLink(const std::string& path, const std::string& target,
                                   const AmigaEntryMetadata& metadata) {
    asOneChange([&] {
        const auto components = splitPathComponents(path);
        if (components.empty()) {
            throw AmigaDiskError::pathNotFound(path);
        }
        const Bytes targetBytes = amigaLatin1Bytes(target);
        const auto s = static_cast<size_t>(fsBlockSize_);
        // The target starts at byte 24 and must leave a zero byte behind it: with 512-byte blocks
        // at most 287 bytes fit, ending before byte 311.
        if (targetBytes.empty() || targetBytes.size() >= s - 224) {
            throw AmigaDiskError::unsupportedOperation(
                "soft link target of " + std::to_string(targetBytes.size()) + " bytes does not fit");
        }
        const std::string& name = components.back();
        checkNewName(name);
        const uint32_t directory = parentDirectoryOf(components);
        // An entry of the same name is replaced. The name and target were checked first, so a bad
        // one does not cost the old entry.
        deleteEntry(name, directory);
        // Still needed here, because deleteEntry returns without calling it when the name does not
        // exist.
        beginWrite();
        const uint32_t block = allocateBlock();
        Bytes header =
            newHeaderBlock(block, directory, name, FFSSecType::softLink, std::chrono::system_clock::now());
        // Clears the table size that fillHeaderBlock put there; a soft link keeps its target text
        // in that space and has no table.
        writeBE32(header, 0, 12);
        std::copy(targetBytes.begin(), targetBytes.end(), header.begin() + 24);
        applyMetadata(header, metadata);
        embedFFSBlockChecksum(header);
        writeBlock(block, header);
        insertIntoHashChain(block, name, directory);
    });
}

} // namespace DiskKit
