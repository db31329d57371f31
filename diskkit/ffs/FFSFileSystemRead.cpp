/*
 * Reads file data and extracts files or whole trees to the host or to memory. A file's block list
 * comes from its header and the chain of extension blocks; its bytes are then taken from
 * read-ahead memory where held, or else from the device in runs. Extraction walks folders
 * recursively, fetching a folder's file data in batches and passing each entry to an
 * ExtractionFolder. A log and a walk record, shared by the whole tree, catch directory loops and
 * limit how much data files with shared blocks may produce. Device reads bypass the block cache,
 * so pending writes must be flushed first.
 */
#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/HostExtractionFolder.hpp"
#include "diskkit/volume/HostPathResolver.hpp"
#include "diskkit/volume/MemoryExtractionFolder.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Bounds the recursion of extractTree, and with it the stack used by very deep trees.
constexpr int kMaxTreeDepth = 1000;

// Both values end an extension chain; neither is followed as a block number.
bool isEnd(uint32_t block) {
    return block == 0 || block == 0xFFFFFFFFu;
}

// Volumes up to this size (an HD floppy and a little more) are read whole at the start of an
// extraction.
constexpr int64_t kWholeReadBytes = 2 << 20;

} // namespace

// Block numbers in file order: the header's own pointers first, then those of each extension
// block.
std::vector<uint32_t> FFSFileSystem::fileBlockList(const FFSEntry& entry) {
    std::vector<uint32_t> blocks = entry.dataPtrs;
    appendExtensionBlocks(entry, blocks);
    return blocks;
}

void FFSFileSystem::appendExtensionBlocks(const FFSEntry& entry, std::vector<uint32_t>& blocks) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    // Pointer slots in one header: a 512-byte block has 128 longwords, less 56 for the other
    // fields, so 72.
    const uint32_t table = static_cast<uint32_t>(s / 4 - 56);
    if (entry.highSeq > table) {
        damaged("file header " + std::to_string(entry.fsBlock) + " claims " + std::to_string(entry.highSeq) +
                " data blocks in a table of " + std::to_string(table));
    }
    // A block met twice means the chain loops. Without this check a damaged chain would be
    // followed for ever and the list would grow without end.
    std::unordered_set<uint32_t> seen;
    uint32_t x = entry.extension_;
    while (!isEnd(x)) {
        if (!seen.insert(x).second || seen.size() > static_cast<size_t>(layout_.totalFSBlocks)) {
            damaged("extension chain of file header " + std::to_string(entry.fsBlock) + " loops");
        }
        x = extensionBlockData(x, [&](uint32_t block) { blocks.push_back(block); });
    }
}

// Passes the data blocks of one extension block to the callback in file order and returns the
// number of the next extension block, which the caller tests with isEnd.
uint32_t FFSFileSystem::extensionBlockData(uint32_t x, const std::function<void(uint32_t)>& each) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    const Bytes block = readBlock(x);
    const int64_t t = ffsHashTableSize(block);
    const uint32_t count = readBE32(block, 8);
    // Must come before the loop: a count above t would make the slot index below negative.
    if (count > t) {
        damaged("extension block " + std::to_string(x) + " claims " + std::to_string(count) + " data blocks");
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The table is filled from its end backwards. With 72 slots the first pointer is at 24 + 4
        // * 71 = 308 and the last at 24.
        each(readBE32(block, static_cast<size_t>(24 + 4 * (t - 1 - i))));
    }
    return readBE32(block, s - 8);
}

Bytes FFSFileSystem::readFileData(const FFSEntry& entry) {
    // Data is read around the block cache; new data blocks may still be waiting in it.
    cache_->writeBack();
    cache_->settle();
    return assembleFileData(entry, fileBlockList(entry));
}

// Joins the listed blocks into the file's bytes, at most byteSize of them, and fewer if the list
// runs out first. It doesn't flush the cache itself: readFileData and fetchFileData do so
// beforehand.
Bytes FFSFileSystem::assembleFileData(const FFSEntry& entry, const std::vector<uint32_t>& blocks) {
    const auto s = static_cast<size_t>(fsBlockSize_);
    const size_t wanted = entry.byteSize;
    Bytes result;
    // Bounded by the blocks really listed, so a huge size in a damaged header doesn't reserve
    // gigabytes.
    result.reserve(std::min(wanted, blocks.size() * s));
    Bytes read;
    size_t index = 0;
    while (index < blocks.size() && result.size() < wanted) {
        // Read runs of consecutive blocks with one device request.
        size_t run = 1;
        checkBlockNumber(blocks[index]);
        // A run ends at a gap, at 256 blocks, or about one block past the bytes still wanted. For
        // 1200 bytes in 512-byte blocks it stops at 4 blocks, however many more follow. OFS blocks
        // yield less than their full size, so the outer loop starts further runs as needed.
        while (index + run < blocks.size() && blocks[index + run] == blocks[index] + run && run < 256 &&
               result.size() + run * s < wanted + s) {
            checkBlockNumber(blocks[index + run]);
            ++run;
        }
        ByteView data;
        // Held blocks are viewed in place; otherwise the view points into `read`, which is
        // declared outside the loop so that it outlives the branch.
        if (const uint8_t* held = cache_->readAheadRun(blocks[index], run)) {
            data = ByteView(held, run * s);
        } else {
            read = device_->read(partAbsByte_ + int64_t{blocks[index]} * fsBlockSize_,
                                 static_cast<int64_t>(run * s));
            data = read;
        }
        for (size_t k = 0; k < run; ++k) {
            ByteView block = data.subspan(k * s, s);
            const uint32_t position = static_cast<uint32_t>(index + k + 1);
            // An OFS data block counts as such when its type is 8 and its sequence number, which
            // starts at 1, matches its place in the file. Then only its payload is taken, at most
            // 488 bytes of 512. A block that doesn't match is added whole.
            if (flags_.isOFS && readBE32(block, 0) == 8 && readBE32(block, 8) == position) {
                const uint32_t count = readBE32(block, 12);
                if (count != 0 && count <= s - 24) {
                    block = block.subspan(24, count);
                }
            }
            result.insert(result.end(), block.begin(), block.end());
        }
        index += run;
    }
    // The last block goes in whole: 1200 bytes on three 512-byte FFS blocks give 1536, cut back
    // here.
    if (result.size() > wanted) {
        result.resize(wanted);
    }
    return result;
}

// Gives a view of the file's bytes without copying, or nothing when they aren't held in one piece.
// The view points into the cache's read-ahead memory, so it must be used before another batch
// replaces that.
std::optional<ByteView> FFSFileSystem::heldFileData(const FFSEntry& entry,
                                                    const std::vector<uint32_t>& blocks) {
    // FFS data blocks hold nothing but data, so a file on consecutive blocks is its bytes as
    // they lie; OFS blocks each start with a header of their own.
    const auto s = static_cast<uint64_t>(fsBlockSize_);
    // Blocks needed, rounded up: (1200 + 511) / 512 = 3. The 64-bit sum can't overflow for sizes
    // near 4 GiB. An empty file needs none and is left to assembleFileData.
    const uint64_t count = (uint64_t{entry.byteSize} + s - 1) / s;
    if (flags_.isOFS || count == 0 || blocks.size() < count)
        return std::nullopt;
    for (uint64_t k = 1; k < count; ++k) {
        if (blocks[k] != blocks[0] + k)
            return std::nullopt;
    }
    const uint8_t* held = cache_->readAheadRun(blocks[0], size_t(count));
    if (!held)
        return std::nullopt;
    return ByteView(held, entry.byteSize);
}

// Makes the block lists of a folder's files and starts the first batch. The result runs parallel
// to the list, with no value for other kinds of entry and for files whose chain or block numbers
// are faulty. A file that has a list here has lost its dataPtrs, so it must be read through that
// list and not through readFileData.
FFSFileSystem::FileBlocks FFSFileSystem::readAheadFileData(std::vector<FFSEntry>& list, size_t& fetchedUpTo) {
    FileBlocks blocksOf(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        FFSEntry& entry = list[i];
        if (entry.kind != FFSEntry::Kind::file)
            continue;
        // The header's own pointers start the list: taken over, not copied, and given back to
        // the entry when the list cannot be made.
        std::vector<uint32_t> blocks = std::move(entry.dataPtrs);
        const size_t own = blocks.size();
        try {
            appendExtensionBlocks(entry, blocks);
            for (uint32_t block : blocks)
                checkBlockNumber(block);
            blocksOf[i] = std::move(blocks);
        } catch (const AmigaDiskError&) {
            // Read on its own, where its fault is reported against it.
            blocks.resize(own);
            entry.dataPtrs = std::move(blocks);
        }
    }
    fetchedUpTo = fetchFileData(list, 0, blocksOf);
    return blocksOf;
}

// Reads ahead the files from `from` on that fit into one batch and returns the index after the
// last one taken, or `from` if none fits. A file that is too large is passed over while later,
// smaller ones may still go in: of 10, 8 and 5 MiB the first and third are taken and the result is
// 3. An index below the result is therefore no proof that its data is held.
size_t FFSFileSystem::fetchFileData(const std::vector<FFSEntry>& list, size_t from,
                                    const FileBlocks& blocksOf) {
    // Data read ahead for one batch at most; the files past it are read as they come.
    constexpr uint64_t kMaxBatchBytes = 16 << 20;
    const auto s = static_cast<uint64_t>(fsBlockSize_);
    std::vector<uint32_t> batch;
    size_t end = from;
    for (size_t i = from; i < list.size(); ++i) {
        const auto& known = blocksOf[i];
        if (!known)
            continue;
        if ((batch.size() + known->size()) * s <= kMaxBatchBytes) {
            batch.insert(batch.end(), known->begin(), known->end());
            end = i + 1;
        }
    }
    // Data is read around the block cache; new data blocks may still be waiting in it.
    cache_->writeBack();
    cache_->settle();
    cache_->readAhead(std::move(batch));
    return end;
}

// Reads a file by path and follows one hard link to the real header. Folders, soft links and links
// to folders end in notAFile.
Bytes FFSFileSystem::readFile(const std::string& path) {
    const auto components = splitPathComponents(path);
    if (components.empty()) {
        throw AmigaDiskError::pathNotFound(path);
    }
    const uint32_t directory = parentDirectoryOf(components);
    const auto header = findEntry(components.back(), directory);
    if (!header) {
        throw AmigaDiskError::pathNotFound(path);
    }
    FFSEntry entry = FFSEntry::parse(readBlock(*header), flags_.isLongNameFS);
    if (entry.kind == FFSEntry::Kind::hardLinkFile) {
        entry = FFSEntry::parse(readBlock(entry.realEntry), flags_.isLongNameFS);
    }
    if (entry.kind != FFSEntry::Kind::file) {
        throw AmigaDiskError::notAFile(path);
    }
    return readFileData(entry);
}

uint32_t FFSFileSystem::parentDirectoryOf(const std::vector<std::string>& components) {
    std::string parent;
    // Written as i + 1 < size so that an empty list can't wrap round. "a/b/c" resolves "a/b".
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        parent = joinAmigaPath(parent, components[i]);
    }
    return resolveDirectory(parent);
}

void FFSFileSystem::readWholeWhenSmall() {
    if (layout_.totalFSBlocks * fsBlockSize_ > kWholeReadBytes)
        return;
    std::vector<uint32_t> all;
    // Starts after the reserved blocks: with 1760 blocks of 512 bytes and 2 reserved, blocks 2 to
    // 1759 are fetched, well under the 2 MiB limit.
    for (int64_t block = layout_.reserved; block < layout_.totalFSBlocks; ++block)
        all.push_back(static_cast<uint32_t>(block));
    cache_->readAhead(std::move(all));
}

// Writes a file to hostURL itself, or a folder's contents into a folder there. The extraction
// folder is created only once the path is known to name the root or a directory.
void FFSFileSystem::extractToHost(const std::string& amigaPath, const fs::path& hostURL) {
    extractPath(
        amigaPath, [&] { return std::make_unique<HostExtractionFolder>(hostURL); },
        [&](const Bytes& header) {
            // Read before any host folder is made, so a read that fails leaves nothing behind.
            // Through a hard link the data is the real file's, while the date below is the link's
            // own.
            const Bytes data = readFile(amigaPath);
            if (hostURL.has_parent_path())
                makeHostFolder(hostURL.parent_path());
            writeHostFile(hostURL, data, FFSEntry::parse(header, flags_.isLongNameFS).modified());
        });
}

// Takes directories or the root only; a path to anything else throws notADirectory.
void FFSFileSystem::extractInto(const std::string& amigaPath, MemoryCopyTree& tree) {
    extractPath(
        amigaPath, [&] { return std::make_unique<MemoryExtractionFolder>(tree); },
        [&](const Bytes&) { throw AmigaDiskError::notADirectory(amigaPath); });
}

// The frame shared by both kinds of extraction: it sets up read-ahead, log and walk record, then
// hands the root or a directory to extractTree and the header of anything else to `file`.
void FFSFileSystem::extractPath(const std::string& amigaPath,
                                const std::function<std::unique_ptr<ExtractionFolder>()>& target,
                                const std::function<void(const Bytes& header)>& file) {
    const FFSReadAheadScope walk(*cache_);
    walkReadsData_ = true;
    // Resets the flag through its deleter on every way out, exceptions included.
    const std::unique_ptr<bool, void (*)(bool*)> walkEnds(&walkReadsData_, [](bool* flag) { *flag = false; });
    readWholeWhenSmall();
    HostExtractionLog log;
    ExtractionWalk seen;
    // Files that share blocks may together write as many bytes as the volume holds: 901120 for
    // 1760 blocks of 512.
    seen.sharedLimit = layout_.totalFSBlocks * fsBlockSize_;
    const auto components = splitPathComponents(amigaPath);
    if (components.empty()) {
        // The target folder is made first, whatever kind of entry the root lists first.
        extractTree(rootFSBlock_, "", *target(), log, seen, 0);
        log.finish();
        return;
    }
    const uint32_t directory = parentDirectoryOf(components);
    const auto header = findEntry(components.back(), directory);
    if (!header) {
        throw AmigaDiskError::pathNotFound(amigaPath);
    }
    const Bytes block = readBlock(*header);
    // The secondary type is the block's last longword. Links aren't directories here, so they go
    // to `file` as well.
    if (static_cast<int32_t>(readBE32(block, static_cast<size_t>(fsBlockSize_ - 4))) ==
        FFSSecType::directory) {
        extractTree(*header, joinPathComponents(components, components.size()), *target(), log, seen, 0);
        log.finish();
        return;
    }
    file(block);
}

// Decides whether a file's data may be written. Files with blocks of their own always pass; data
// that repeats blocks already written draws on one budget for the whole walk. Otherwise a small
// damaged volume, with many headers pointing at the same blocks, could fill the host disk. A null
// list marks a hard link, which is charged to the budget but not logged as cross-linked.
bool FFSFileSystem::admitData(ExtractionWalk& walk, HostExtractionLog& log, const std::string& amigaPath,
                              size_t bytes, const std::vector<uint32_t>* blocks) {
    bool shared = blocks == nullptr;
    if (blocks) {
        // Only the blocks that hold the file's bytes: a list longer than its size is not read.
        const size_t payload = size_t(flags_.isOFS ? fsBlockSize_ - 24 : fsBlockSize_);
        // Rounded up: 1000 bytes on OFS with 488 per block need (1000 + 487) / 488 = 3 blocks.
        const size_t used = std::min(blocks->size(), (bytes + payload - 1) / payload);
        for (size_t i = 0; i < used; ++i)
            shared = walk.claim((*blocks)[i]) || shared;
        if (shared)
            log.crossLinked(amigaPath);
    }
    if (!shared)
        return true;
    if (walk.sharedBytes + int64_t(bytes) > walk.sharedLimit) {
        log.skip(amigaPath,
                 "not extracted: the files that share blocks have already written as much again as "
                 "the volume holds");
        return false;
    }
    walk.sharedBytes += int64_t(bytes);
    return true;
}

// Extracts one folder and recurses into its subfolders. The log, the walk record and its budget
// pass through all levels, while the block lists and the batch position belong to this level
// alone.
void FFSFileSystem::extractTree(uint32_t directoryBlock, const std::string& amigaFolder,
                                const ExtractionFolder& folder, HostExtractionLog& log, ExtractionWalk& walk,
                                int depth) {
    // Entering each directory block once stops loops, and also stops a folder reached from two
    // parents from being extracted twice.
    if (depth > kMaxTreeDepth || !walk.visitedDirs.insert(directoryBlock).second) {
        log.skip(amigaFolder, "directory tree loops at block " + std::to_string(directoryBlock));
        return;
    }
    std::vector<FFSEntry> list;
    // The list is assigned only after entries returns, so a listing that fails leaves it empty.
    extractEntrySafely(log, amigaFolder, [&] { list = entries(directoryBlock); });
    // The files before this one had their data in the last batch read ahead.
    size_t fetchedUpTo = 0;
    const FileBlocks blocksOf = readAheadFileData(list, fetchedUpTo);
    const HostExtractionLog::FolderNames names = log.namesOf(folder);
    // A subfolder's walk since that batch, whose batches may have taken the place of its blocks.
    bool walkedSinceFetch = false;
    for (size_t index = 0; index < list.size(); ++index) {
        const FFSEntry& entry = list[index];
        extractEntrySafely(log, amigaFolder, entry.name, [&] {
            switch (entry.kind) {
            case FFSEntry::Kind::directory: {
                const std::unique_ptr<ExtractionFolder> target =
                    folder.folder(log.place(amigaFolder, entry.name, names));
                // Set before the recursion, so it holds even if the subfolder's walk throws.
                walkedSinceFetch = true;
                extractTree(entry.fsBlock, joinAmigaPath(amigaFolder, entry.name), *target, log, walk,
                            depth + 1);
                break;
            }
            case FFSEntry::Kind::file: {
                const auto& known = blocksOf[index];
                // A file without a block list skips this check and goes to readFileData below,
                // which follows its chain again and meets the same fault under the file's own
                // name.
                if (known &&
                    !admitData(walk, log, joinAmigaPath(amigaFolder, entry.name), entry.byteSize, &*known))
                    break;
                if (known) {
                    // Past the batch's end, or where a subfolder's batches took the place of
                    // the blocks read ahead, the rest of the folder's data is read ahead again:
                    // in one batch rather than a request per file.
                    if ((walkedSinceFetch || index >= fetchedUpTo) && !known->empty() &&
                        !cache_->readAheadRun(known->front(), 1)) {
                        fetchedUpTo = fetchFileData(list, index, blocksOf);
                        walkedSinceFetch = false;
                    }
                    if (const auto held = heldFileData(entry, *known)) {
                        folder.writeFile(log.place(amigaFolder, entry.name, names), *held, entry.modified());
                        break;
                    }
                }
                // With a known list the entry's own pointers were moved away, so only
                // assembleFileData can read it. Without one they were put back, and readFileData
                // starts from them.
                const Bytes data = known ? assembleFileData(entry, *known) : readFileData(entry);
                folder.writeFile(log.place(amigaFolder, entry.name, names), data, entry.modified());
                break;
            }
            case FFSEntry::Kind::hardLinkFile: {
                const FFSEntry real = FFSEntry::parse(readBlock(entry.realEntry), flags_.isLongNameFS);
                if (real.kind != FFSEntry::Kind::file) {
                    log.skip(joinAmigaPath(amigaFolder, entry.name), "hard link to block " +
                                                                         std::to_string(entry.realEntry) +
                                                                         ", which is not a file");
                    break;
                }
                // The file's data again, under the link's name.
                if (!admitData(walk, log, joinAmigaPath(amigaFolder, entry.name), real.byteSize, nullptr))
                    break;
                // The real file may lie in another folder, so its list isn't looked up in blocksOf
                // but made afresh. Name and date come from the link.
                const Bytes data = readFileData(real);
                folder.writeFile(log.place(amigaFolder, entry.name, names), data, entry.modified());
                break;
            }
            // The tree extracted gets files and folders only; a link is told as one, with what it names.
            case FFSEntry::Kind::softLink:
                log.skipLink({joinAmigaPath(amigaFolder, entry.name), entry.softLinkPath, true});
                break;
            // Not followed: the log gets the name of the folder it points to, read from that
            // folder's header.
            case FFSEntry::Kind::hardLinkDirectory:
                log.skipLink({joinAmigaPath(amigaFolder, entry.name),
                              FFSEntry::parse(readBlock(entry.realEntry), flags_.isLongNameFS).name, false});
                break;
            }
        });
    }
    // Each folder is walked once (the visited set), and a second Amiga folder of the same name
    // was given a name of its own: nothing more is placed in this one.
    log.forget(folder);
}

// Returns the target path as stored in the link, without resolving it or checking that it exists.
std::string FFSFileSystem::readSoftLink(const std::string& path) {
    const uint32_t header = entryHeaderBlock(path);
    const FFSEntry entry = FFSEntry::parse(readBlock(header), flags_.isLongNameFS);
    if (entry.kind != FFSEntry::Kind::softLink) {
        throw AmigaDiskError::notAFile(path);
    }
    return entry.softLinkPath;
}

// Finds the header of the entry itself and doesn't follow links, so setProtection, setComment and
// setMetadata change a link's own header, not its target's. The root is refused because it has no
// entry header to edit.
uint32_t FFSFileSystem::entryHeaderBlock(const std::string& path) {
    const auto components = splitPathComponents(path);
    if (components.empty()) {
        throw AmigaDiskError::invalidName(path, "the volume root has no entry header");
    }
    const uint32_t directory = parentDirectoryOf(components);
    const auto header = findEntry(components.back(), directory);
    if (!header) {
        throw AmigaDiskError::pathNotFound(path);
    }
    return *header;
}

} // namespace DiskKit
