#include "buildkit/inspect/CardImageReader.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "buildkit/inspect/ReplacementImageFile.hpp"
#include "buildkit/model/Localization.hpp"
#include "diskkit/device/DirectIO.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/RdbSlice.hpp"

namespace BuildKit::CardImageReader {

using DiskKit::BlockDevice;
using DiskKit::RigidDiskBlock;

ReadError::ReadError(Case kind, std::string name) : kind_(kind), name_(std::move(name)) {
    message_ =
        kind_ == Case::cancelled ? "Reading the card was cancelled." : name_ + " is no longer on the card.";
}

namespace {

constexpr int64_t firstMiB = 1024 * 1024;

// The device's tables with the unlinked partitions; a device whose first block cannot be read
// has one slice at block 0 without a Rigid Disk Block.
DiskKit::DiskTables tablesOf(BlockDevice& device) {
    try {
        return DiskKit::DiskImage::walk(device, true);
    } catch (const DiskKit::AmigaDiskError& error) {
        DiskKit::DiskTables none;
        none.slices.push_back({0, std::nullopt, std::nullopt, error, {}});
        return none;
    }
}

// True when [offset, offset + length) of an image file is one hole: the file system says so
// without anything being read. Raw devices and file systems without hole reporting answer no.
bool isHole(BlockDevice& device, int64_t offset, int64_t length) {
    if (!device.backingFileID())
        return false;
    const off_t data = ::lseek(device.fileDescriptor(), offset, SEEK_DATA);
    if (data < 0)
        return errno == ENXIO; // no data at or after the offset
    return data >= offset + length;
}

} // namespace

int64_t rdbAreaBytes(const RigidDiskBlock& rdb) {
    using Wide = unsigned __int128;
    const Wide cylinders = Wide(rdb.sectors) * rdb.heads * rdb.loCylinder * rdb.blockSize;
    const Wide blocks = (Wide(rdb.rdbBlockHi) + 1) * rdb.blockSize;
    const Wide area = std::max(cylinders, blocks);
    return area > Wide(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                            : int64_t(area);
}

std::vector<int64_t> sliceList(BlockDevice& device) {
    try {
        return DiskKit::rdbSliceLBAs(device);
    } catch (const std::exception&) {
        return {0};
    }
}

std::vector<Region> normalized(std::vector<Region> regions, int64_t deviceSize) {
    std::stable_sort(regions.begin(), regions.end(),
                     [](const Region& a, const Region& b) { return a.offset < b.offset; });
    std::vector<Region> out;
    for (const Region& r : regions) {
        const int64_t start = std::max<int64_t>(r.offset, 0);
        // Lengths come from disk geometry: add without wrapping.
        const int64_t end = r.length > deviceSize - r.offset ? deviceSize : r.offset + r.length;
        if (end <= start)
            continue;
        if (!out.empty() && out.back().end() >= start)
            out.back().length = std::max(out.back().end(), end) - out.back().offset;
        else
            out.push_back({start, end - start});
    }
    return out;
}

std::vector<Region> regions(BlockDevice& device,
                            const std::vector<PartitionImageImport::Candidate>& partitions) {
    const int64_t size = device.size();
    std::vector<Region> list{{0, std::min(size, firstMiB)}};
    const auto tables = tablesOf(device);
    for (const auto& slice : tables.slices)
        if (slice.rdb)
            list.push_back({slice.startLBA * 512, rdbAreaBytes(*slice.rdb)});
    for (const auto& candidate : partitions) {
        // A candidate without a slice is of the first one. One whose slice, or its Rigid Disk
        // Block, is gone is no longer on the card: leaving it out would give an image without it.
        const auto* slice = tables.slice(candidate.sliceStartLBA.value_or(tables.slices.front().startLBA));
        const DiskKit::RDBPartition* found = nullptr;
        if (slice)
            for (const auto& p : slice->partitions)
                if (p.block.driveName == candidate.partitionName) {
                    found = &p;
                    break;
                }
        if (!found)
            throw ReadError::partitionNotFound(candidate.partitionName);
        if (!found->range)
            throw *found->unplaced;
        list.push_back({found->range->start, found->range->size()});
    }
    return normalized(std::move(list), size);
}

ExportPlan wholeDiskPlan(BlockDevice& device) {
    const int64_t size = device.size();
    return {{{0, size}}, 0, size};
}

std::vector<AmigaDisk> amigaDisks(BlockDevice& device) {
    const int64_t size = device.size();
    const auto tables = tablesOf(device);
    std::vector<AmigaDisk> disks;
    for (size_t k = 0; k < tables.slices.size(); ++k) {
        const auto& slice = tables.slices[k];
        if (!slice.rdb)
            continue;
        const int64_t start = slice.startLBA * 512;
        int64_t partitionsEnd = 0;
        // A partition whose place cannot be told leaves no plan that can be trusted.
        const bool placed = std::all_of(slice.partitions.begin(), slice.partitions.end(),
                                        [](const DiskKit::RDBPartition& p) { return p.range.has_value(); });
        if (!placed)
            continue;
        for (const auto& p : slice.partitions)
            partitionsEnd = std::max(partitionsEnd, p.range->end - start);
        const int64_t rest = size - start;
        const int64_t nominal =
            slice.mbrIndex ? int64_t(tables.mbr->partitions[*slice.mbrIndex].lbaSectors) * 512 : rest;
        const int64_t length = std::min(std::max(nominal, partitionsEnd), rest);
        if (length <= 0)
            continue;
        AmigaDisk disk;
        disk.sliceStartLBA = slice.startLBA;
        disk.number = int64_t(k) + 1;
        for (const auto& p : slice.partitions)
            disk.partitionNames.push_back(p.block.driveName);
        disk.plan = {{{start, length}}, start, length};
        disks.push_back(std::move(disk));
    }
    return disks;
}

int64_t totalBytes(const std::vector<Region>& regions) {
    int64_t total = 0;
    for (const auto& r : regions)
        total += r.length;
    return total;
}

int64_t save(BlockDevice& device, const ExportPlan& plan, const std::filesystem::path& target,
             const Progress& progress, DiskKit::ByteView header) {
    return copy(device, plan.regions, target, plan.base, plan.outputSize, progress, header);
}

namespace {

// Reads the chunks of `regions` in order, one at a time, on the caller's thread, as `dd` does, and
// tells a chunk of zeros while its bytes are still in this core's cache. Reads go through the page
// cache, whose read-ahead keeps the device busy while the caller writes what was read. Measured
// from a cold cache on a busy computer, each of these made the save slower than `dd`: a reading
// thread a few buffers ahead (it waited on its hand-overs; the read-ahead already overlaps the reads
// with the writes), dropping the card's pages behind each chunk (POSIX_FADV_DONTNEED: 1.3-1.5x
// `dd`), direct reads (the device idle between chunks) and POSIX_FADV_WILLNEED ahead of the reads
// (three times the system time). Telling the kernel the reads go in order (POSIX_FADV_SEQUENTIAL,
// which doubles its read-ahead on this descriptor) keeps the device further ahead than `dd` does.
// The buffer lies on huge pages where the system gives them: copying 16 GiB through 4 KiB pages
// cost half again dd's system time in TLB misses.
class ChunkReader {
public:
    struct Chunk {
        int64_t offset = 0;
        int64_t length = 0;
        bool hole = false;  // a hole of the image file, not read
        bool zeros = false; // read, and found to hold only zeros
        DiskKit::ByteView bytes;
    };

    ChunkReader(BlockDevice& device, const std::vector<Region>& regions)
        : device_(device), buffer_(DiskKit::transferBuffer(size_t(copyChunkBytes))) {
        // Only advice: a device that ignores it is read as before.
        ::posix_fadvise(device.fileDescriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
        for (const auto& region : regions)
            for (int64_t pos = region.offset; pos < region.end(); pos += copyChunkBytes)
                chunks_.push_back({pos, std::min(copyChunkBytes, region.end() - pos)});
    }

    size_t count() const { return chunks_.size(); }

    // Chunk `index` read into the one buffer, valid until the next call.
    Chunk read(size_t index) {
        Chunk chunk{chunks_[index].first, chunks_[index].second};
        chunk.hole = isHole(device_, chunk.offset, chunk.length);
        if (!chunk.hole) {
            const DiskKit::MutableByteView into(buffer_.get(), size_t(chunk.length));
            device_.readInto(into, chunk.offset);
            chunk.zeros = isAllZero(into);
            chunk.bytes = DiskKit::ByteView(buffer_.get(), size_t(chunk.length));
        }
        return chunk;
    }

private:
    BlockDevice& device_;
    DiskKit::AlignedBuffer buffer_;
    std::vector<std::pair<int64_t, int64_t>> chunks_; // offset, length
};

} // namespace

int64_t copy(BlockDevice& device, const std::vector<Region>& regions, const std::filesystem::path& target,
             int64_t base, std::optional<int64_t> outputSize, const Progress& progress,
             DiskKit::ByteView header) {
    const int64_t size = outputSize ? *outputSize : device.size();
    DISKKIT_PRECONDITION(size >= 0, "negative output size");
    DISKKIT_PRECONDITION(int64_t(header.size()) <= size, "header longer than the output file");
    for (const auto& r : regions)
        DISKKIT_PRECONDITION(r.length <= 0 || (r.offset >= base && r.end() - base <= size),
                             "region outside the output file");
    ReplacementImageFile file(target, size, device.backingFileID());
    const int64_t total = totalBytes(regions);
    int64_t done = 0;
    int64_t written = 0;
    ChunkReader reader(device, regions);
    for (size_t index = 0; index < reader.count(); ++index) {
        const auto chunk = reader.read(index);
        if (!chunk.hole && !chunk.zeros) {
            file.writeAt(chunk.bytes, chunk.offset - base);
            written += chunk.length;
        }
        done += chunk.length;
        if (progress && !progress(done, total))
            throw ReadError::cancelled();
    }
    if (!header.empty()) {
        file.writeAt(header, 0);
        written += int64_t(header.size());
    }
    file.commit();
    return written;
}

} // namespace BuildKit::CardImageReader
