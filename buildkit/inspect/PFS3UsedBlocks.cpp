/*
 * Works out which sectors of a PFS3 volume are in use by reading its allocation bitmaps.
 * metadataRuns checks the root block and lists the used part of the reserved area; dataRuns takes
 * the Root it returns and follows index blocks to bitmap blocks to list the used data sectors.
 * Runs are counted in sectors from the start of the partition, and in both kinds of bitmap a clear
 * bit means in use. Implausible structures end the scan with ReadError.
 */
#include "buildkit/inspect/PFS3UsedBlocks.hpp"

#include <algorithm>
#include <optional>

#include "buildkit/model/Localization.hpp"
#include "diskkit/pfs3/PFS3BitmapBlock.hpp"
#include "diskkit/pfs3/PFS3Block.hpp"
#include "diskkit/pfs3/PFS3IndexBlock.hpp"
#include "diskkit/pfs3/PFS3RootBlock.hpp"

namespace BuildKit::PFS3UsedBlocks {

using DiskKit::Bytes;

ReadError::ReadError(Case kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    // The detail names the broken structure and appears only in the message for damage.
    message_ = kind_ == Case::notPFS3 ? "The partition is not a PFS3 volume."
                                      : "The PFS3 volume looks damaged: " + detail_;
}

namespace {

// Turns a short answer into a damage error naming the structure being read. Exceptions thrown by
// the read function itself pass through unchanged.
Bytes readExactly(const ReadFunction& read, int64_t offset, int64_t length, const std::string& detail) {
    Bytes bytes = read(offset, length);
    if (static_cast<int64_t>(bytes.size()) != length)
        throw ReadError::damaged(detail);
    return bytes;
}

bool isPowerOfTwo(int64_t v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Reserved block number `sector` (in sectors) with all of its f sectors inside the reserved area.
bool insideReservedArea(const Root& root, uint32_t sector, int64_t sectorsPerBlock) {
    // lastReserved is inclusive: with two sectors per block and lastReserved 99, sector 98 is
    // accepted and 99 is not.
    return sector >= root.firstReserved &&
           int64_t(sector) + sectorsPerBlock - 1 <= int64_t(root.lastReserved);
}

} // namespace

// Validates the root block before using its numbers, because the sizes and loop limits below
// derive from them. Expects the root block in sector 2 and the reserved area's bitmap from sector
// 3 on.
std::pair<Root, std::vector<Run>> metadataRuns(const ReadFunction& read, int64_t sectorSize,
                                               int64_t totalSectors) {
    // Below 512 bytes the root block does not fit one sector; above 4096 no reserved block
    // size can hold a sector.
    if (sectorSize < 512 || sectorSize > 4096 || !isPowerOfTwo(sectorSize))
        throw ReadError::damaged("rootblock");
    const Bytes rootBytes = readExactly(read, 2 * sectorSize, sectorSize, "rootblock");
    const uint32_t diskType = DiskKit::readBE32(rootBytes, 0);
    if (diskType != 0x50465301 && diskType != 0x50465302)
        throw ReadError::notPFS3();
    const DiskKit::PFS3RootBlock block(rootBytes);
    Root root;
    root.options = block.options;
    root.firstReserved = block.firstReserved;
    root.lastReserved = block.lastReserved;
    root.reservedBlockSize = block.reservedBlksize;
    root.rootCluster = block.rblkCluster;
    std::copy(block.idx.begin(), block.idx.end(), root.bitmapIndex.begin());

    const int64_t rbs = root.reservedBlockSize;
    if ((rbs != 1024 && rbs != 2048 && rbs != 4096) || root.firstReserved < 2 ||
        root.lastReserved < root.firstReserved || int64_t(root.lastReserved) >= totalSectors ||
        sectorSize > rbs)
        throw ReadError::damaged("rootblock");

    // f is the number of sectors in a reserved block and h the number of such blocks: 1024-byte
    // blocks on 512-byte sectors give f = 2.
    const int64_t f = rbs / sectorSize;
    const int64_t h = (int64_t(root.lastReserved) - root.firstReserved + 1) / f;
    // Rounds 16 bytes plus 4 for every full 32 blocks up to whole sectors. For h = 6400 and
    // 512-byte sectors that is 816 bytes, so 2 sectors.
    const int64_t bitmapSectors = (sectorSize + 15 + 4 * (h / 32)) / sectorSize;
    if (3 + bitmapSectors > totalSectors)
        throw ReadError::damaged("rootblock");
    const Bytes bitmapBytes = readExactly(read, 3 * sectorSize, bitmapSectors * sectorSize, "rootblock");
    const DiskKit::PFS3BitmapBlock bitmap(bitmapBytes, size_t((h + 31) / 32));
    // The loop below indexes one word per 32 blocks, so a shorter bitmap must be refused here.
    if (bitmap.bitmap.size() < size_t((h + 31) / 32))
        throw ReadError::damaged("rootblock");

    std::vector<Run> runs;
    // Everything from sector 0 through the root block and its bitmap is kept whatever the bitmap
    // says. With firstReserved 2, two bitmap sectors and a rootCluster of 2, the run is 2 + 3 = 5
    // sectors.
    runs.push_back({0, int64_t(root.firstReserved) + std::max(bitmapSectors + 1, root.rootCluster)});
    for (int64_t i = 0; i < h; ++i) {
        const uint32_t word = bitmap.bitmap[size_t(i / 32)];
        // Bits run from the highest down: block 33 is bit 30 of word 1.
        if (!(word & (uint32_t(1) << (31 - i % 32))))
            runs.push_back({int64_t(root.firstReserved) + i * f, f});
    }
    // Only the first run can be cut, through a large rootCluster; the others end at or before
    // lastReserved, which was checked against totalSectors.
    for (auto& run : runs)
        run.count = std::min(run.count, totalSectors - run.first);
    return {root, coalesce(std::move(runs), 0)};
}

std::vector<Run> dataRuns(const Root& root, int64_t totalSectors, const ReadFunction& read,
                          int64_t sectorSize) {
    const int64_t rbs = root.reservedBlockSize;
    const int64_t f = rbs / sectorSize;
    // Both block kinds lose 12 bytes to their header. Blocks of 1024 bytes hold 253 entries, so
    // one bitmap block describes 253 * 32 = 8096 sectors and one index block 253 times as many.
    const int64_t entriesPerIndex = (rbs - 12) / 4;
    const int64_t longsPerBitmap = rbs / 4 - 3;
    const int64_t dataStart = int64_t(root.lastReserved) + 1;
    const int64_t slots = root.supermode() ? 104 : 5;

    std::vector<Run> result;
    std::optional<Run> open;
    for (int64_t k = 0; k < slots; ++k) {
        const uint32_t t = root.bitmapIndex[size_t(k)];
        // An empty slot is skipped without ending the scan, and its sectors are not reported as
        // used.
        if (t == 0)
            continue;
        // Bitmap blocks past the partition's end describe nothing that can be in use.
        if (dataStart + k * entriesPerIndex * longsPerBitmap * 32 >= totalSectors)
            break;
        const std::string indexDetail = "bitmap index " + std::to_string(k);
        if (!insideReservedArea(root, t, f))
            throw ReadError::damaged(indexDetail);
        const Bytes indexBytes = readExactly(read, int64_t(t) * sectorSize, rbs, indexDetail);
        if (DiskKit::readBE16(indexBytes, 0) != DiskKit::PFS3Id::bitmapIndex)
            throw ReadError::damaged(indexDetail);
        const DiskKit::PFS3IndexBlock index(DiskKit::PFS3Id::bitmapIndex, indexBytes,
                                            size_t(entriesPerIndex));
        for (int64_t m = 0; m < int64_t(index.index.size()); ++m) {
            const uint32_t e = index.index[size_t(m)];
            if (e == 0)
                continue;
            // Numbers the bitmap blocks across all index blocks, since position alone tells which
            // sectors a block describes: with 253 entries, k = 1 and m = 2 give block 255.
            const int64_t n = k * entriesPerIndex + m;
            if (dataStart + n * longsPerBitmap * 32 >= totalSectors)
                break;
            const std::string blockDetail = "bitmap block " + std::to_string(n);
            if (!insideReservedArea(root, e, f))
                throw ReadError::damaged(blockDetail);
            const Bytes blockBytes = readExactly(read, int64_t(e) * sectorSize, rbs, blockDetail);
            if (DiskKit::readBE16(blockBytes, 0) != DiskKit::PFS3Id::bitmap)
                throw ReadError::damaged(blockDetail);
            const DiskKit::PFS3BitmapBlock bitmap(blockBytes, size_t(longsPerBitmap));
            for (int64_t i = 0; i < int64_t(bitmap.bitmap.size()); ++i) {
                const uint32_t word = bitmap.bitmap[size_t(i)];
                // All bits set means 32 free sectors, so the word needs no bit scan.
                if (word == 0xFFFFFFFF)
                    continue;
                for (int j = 0; j < 32; ++j) {
                    if (word & (uint32_t(1) << (31 - j)))
                        continue;
                    const int64_t u = dataStart + (n * longsPerBitmap + i) * 32 + j;
                    // The last bitmap block can describe sectors beyond the partition's end; those
                    // bits are ignored.
                    if (u >= totalSectors)
                        continue;
                    // The open run outlives the word and block loops, so a used stretch crossing
                    // their borders stays one run. Sectors are visited in ascending order, which
                    // makes comparing with the run's end enough.
                    if (open && open->first + open->count == u) {
                        ++open->count;
                    } else {
                        if (open)
                            result.push_back(*open);
                        open = Run{u, 1};
                    }
                }
            }
        }
    }
    // The final run has no later sector to close it.
    if (open)
        result.push_back(*open);
    return result;
}

// Sorts the runs and joins those that overlap, touch or lie at most gap sectors apart. Runs 0 to
// 10 and 12 to 17 become 0 to 17 with gap 2 but stay separate with gap 1. Joined gaps count as
// part of the run.
std::vector<Run> coalesce(std::vector<Run> runs, int64_t gap) {
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    std::vector<Run> out;
    for (const Run& run : runs) {
        if (!out.empty() && out.back().first + out.back().count + gap >= run.first) {
            // The larger end is taken because a run may lie wholly inside the one before it.
            const int64_t end = std::max(out.back().first + out.back().count, run.first + run.count);
            out.back().count = end - out.back().first;
        } else {
            out.push_back(run);
        }
    }
    return out;
}

} // namespace BuildKit::PFS3UsedBlocks
