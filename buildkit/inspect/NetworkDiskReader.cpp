/*
 * Copies parts of a remote disk into local files, in chunks that are retried on failure.
 * stageMetadata first builds a sparse local copy of the partition tables, narrowToUsed reads that
 * copy to shrink the wanted regions to the blocks PFS3 partitions use, and fill or save then
 * transfers the resulting regions. Remote reads pass through readWithRetry, and copyRanges is the
 * shared loop that checks for a stop, skips zero chunks and reports progress. Regions hold
 * absolute disk byte offsets throughout; a base is subtracted only when writing.
 */
#include "buildkit/inspect/NetworkDiskReader.hpp"

#include "diskkit/device/HostIO.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "buildkit/inspect/PFS3UsedBlocks.hpp"
#include "buildkit/inspect/ReplacementImageFile.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/partitions/DiskImage.hpp"

namespace BuildKit::NetworkDiskReader {

using DiskKit::AmigaDiskError;
using DiskKit::Bytes;
using DiskKit::ByteView;

namespace {

using Writer = std::function<void(ByteView data, int64_t fileOffset)>;

// An existing local file opened for writing in place; closed on every path.
class OpenFile {
public:
    OpenFile(const std::filesystem::path& path, int flags)
        : path_(path), fd_(DiskKit::HostIO::open(path.c_str(), flags | O_CLOEXEC)) {
        if (fd_.get() < 0) {
            // errno is saved at once, because building the path string and the message may change
            // it.
            const int err = errno;
            throw AmigaDiskError::cannotOpen(path.string(), std::strerror(err), err);
        }
    }

    void writeAt(ByteView data, int64_t offset) {
        // pwrite may take only part of the data, so the loop goes on from what was written. An
        // interrupted call is repeated, and a result of zero counts as a failure, which keeps the
        // loop from spinning without progress.
        for (size_t done = 0; done < data.size();) {
            const ssize_t n = DiskKit::HostIO::pwrite(fd_.get(), data.data() + done, data.size() - done,
                                                      offset + int64_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw AmigaDiskError::writeFailed(offset + int64_t(done), int64_t(data.size() - done),
                                                  n < 0 ? std::strerror(errno) : "nothing written");
            done += size_t(n);
        }
    }
    // Fewer bytes than asked only at the end of the file.
    Bytes readAt(int64_t offset, int64_t length) {
        Bytes out(static_cast<size_t>(length), 0);
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = DiskKit::HostIO::pread(fd_.get(), out.data() + done, out.size() - done,
                                                     offset + int64_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw AmigaDiskError::readFailed(offset + int64_t(done), length, std::strerror(errno));
            if (n == 0)
                break;
            done += size_t(n);
        }
        // Cuts off the tail that was never read, so the caller can tell a short read by the size.
        out.resize(done);
        return out;
    }
    void sync() {
        if (::fsync(fd_.get()) != 0)
            throw AmigaDiskError::writeFailed(
                0, 0, "cannot synchronise " + path_.string() + ": " + std::strerror(errno));
    }

private:
    std::filesystem::path path_;
    DiskKit::FileDescriptor fd_;
};

void throwIfStopped(const Source& source) {
    if (source.stop.stop_requested())
        throw CancellationError();
}

// Copies disk ranges into a local file through `write`; with `progress` reports after every chunk.
void copyRanges(const Writer& write, const std::vector<Region>& regions, int64_t base, const Source& source,
                const CardImageReader::Progress* progress) {
    const int64_t total = CardImageReader::totalBytes(regions);
    int64_t done = 0;
    for (const auto& region : regions) {
        for (int64_t pos = region.offset; pos < region.end();) {
            // The stop token is looked at before each chunk, so a stop takes effect between chunks
            // even if the read operation ignores the token.
            throwIfStopped(source);
            const int64_t length = std::min(region.end() - pos, chunkBytes);
            const Bytes bytes = readWithRetry(source, pos, length);
            // A zero chunk is not written, which keeps holes in a sparse file. The destination
            // must therefore already read as zeros there, since older bytes would stay.
            if (!isAllZero(bytes))
                write(bytes, pos - base);
            // Skipped zero chunks count as done too, so progress still reaches the total.
            pos += length;
            done += length;
            // A false answer from the callback ends the copy with ReadError::cancelled, while a
            // stop request ends it with CancellationError. Callers that tell cancellation from
            // failure have to expect both.
            if (progress && *progress && !(*progress)(done, total))
                throw CardImageReader::ReadError::cancelled();
        }
    }
}

void copyIntoExistingFile(const std::filesystem::path& path, const std::vector<Region>& regions, int64_t base,
                          const Source& source, const CardImageReader::Progress* progress) {
    // Without O_CREAT a missing file is an error instead of being created.
    OpenFile file(path, O_WRONLY);
    copyRanges([&](ByteView data, int64_t at) { file.writeAt(data, at); }, regions, base, source, progress);
    // Reached only when every range was copied; an exception leaves the file partly filled.
    file.sync();
}

// The upper three bytes must match one of two prefixes and the lowest byte must be 1 to 3:
// 0x50465303 passes, 0x50465300 does not.
bool isPFS3DosType(uint32_t dosType) {
    const uint32_t prefix = dosType & 0xFFFFFF00;
    const uint32_t last = dosType & 0xFF;
    return (prefix == 0x50465300 || prefix == 0x50445300) && last >= 1 && last <= 3;
}

// A partition whose scan succeeded. All offsets are absolute disk bytes, and used lists the ranges
// that stand in for the whole span from start to start + size.
struct NarrowedPartition {
    int64_t start = 0;
    int64_t size = 0;
    std::vector<Region> used;
};

} // namespace

// Makes up to four attempts, waiting 2, 5 and 10 seconds between them, and finally throws the
// error of the last attempt. An answer of the wrong length is turned into an exception so that it
// takes the same path as a failed read.
Bytes readWithRetry(const Source& source, int64_t offset, int64_t length) {
    for (size_t attempt = 0;; ++attempt) {
        std::exception_ptr failure;
        try {
            Bytes bytes = source.read(offset, length, source.stop);
            if (int64_t(bytes.size()) == length)
                return bytes;
            failure = std::make_exception_ptr(AmigaDiskError::readFailed(
                offset, length, "the disk answered " + std::to_string(bytes.size()) + " bytes"));
        } catch (const CancellationError&) {
            // Must be caught before the general handler, which would treat the cancellation as a
            // failed attempt and retry it.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the delay is looked up, since after the fourth attempt (attempt 3) there
        // is no further entry in the array.
        if (attempt == retryDelays.size())
            std::rethrow_exception(failure);
        // The wait lies outside the try block, so an exception thrown by the sleeper leaves the
        // function instead of being retried.
        source.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(retryDelays[attempt]),
                     source.stop);
    }
}

// Widens the range to sector borders, reads it in chunks and cuts out the wanted part. With
// partitionStart 1024, offset 100 and length 500, the range starts at 1124, sectors 1024 to 2048
// are read, and the 500 bytes from buffer position 100 are returned.
Bytes readPartitionBytes(int64_t offset, int64_t length, int64_t partitionStart, const Source& source) {
    const int64_t a = partitionStart + offset;
    const int64_t alignedStart = a / 512 * 512;
    const int64_t alignedEnd = (a + length + 511) / 512 * 512;
    if (alignedStart >= alignedEnd)
        return {};
    Bytes buffer;
    buffer.reserve(size_t(alignedEnd - alignedStart));
    for (int64_t pos = alignedStart; pos < alignedEnd;) {
        const int64_t chunk = std::min(alignedEnd - pos, chunkBytes);
        const Bytes bytes = readWithRetry(source, pos, chunk);
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        pos += chunk;
    }
    const auto from = buffer.begin() + (a - alignedStart);
    return Bytes(from, from + length);
}

// Works in three passes, each relying on what the one before has staged: the disk's first chunk,
// the first chunk of every slice, then the rest of any RDB area longer than a chunk.
void stageMetadata(const Source& source, int64_t size, const std::filesystem::path& to) {
    ReplacementImageFile file(to, size);
    const Writer write = [&](ByteView data, int64_t at) { file.writeAt(data, at); };
    copyRanges(write, CardImageReader::normalized({{0, chunkBytes}}, size), 0, source, nullptr);
    if (size > 0) {
        // Each slice's first chunk holds its Rigid Disk Block; with them staged, one walk of the
        // staged tables tells how far each RDB area reaches.
        {
            DiskKit::BlockDevice staged(file.temporaryPath(), 512, true);
            for (const int64_t slice : CardImageReader::sliceList(staged))
                copyRanges(write, CardImageReader::normalized({{slice * 512, chunkBytes}}, size), 0, source,
                           nullptr);
        }
        DiskKit::DiskTables tables;
        // A failed walk leaves tables empty, so the third pass does nothing and the chunks staged
        // so far are still committed.
        try {
            // Opened afresh so the blocks just written are seen.
            DiskKit::BlockDevice staged(file.temporaryPath(), 512, true);
            tables = DiskKit::DiskImage::walk(staged);
        } catch (const AmigaDiskError&) {
        }
        for (const auto& slice : tables.slices) {
            if (!slice.rdb)
                continue;
            const int64_t start = slice.startLBA * 512;
            const int64_t area = CardImageReader::rdbAreaBytes(*slice.rdb);
            // The first chunk is already staged, so only the remainder is fetched: an area of 3
            // MiB copies 2 MiB from start + 1 MiB.
            if (area > chunkBytes)
                copyRanges(write,
                           CardImageReader::normalized({{start + chunkBytes, area - chunkBytes}}, size), 0,
                           source, nullptr);
        }
    }
    file.commit();
}

// Reads the reserved area's allocation remotely, stores the used metadata in the staged file, then
// works out the used data blocks from that local copy. The returned ranges are absolute disk
// offsets covering both.
std::vector<Region> usedRegions(int64_t partitionStart, int64_t size, int64_t sectorSize,
                                const std::filesystem::path& staged, const Source& source) {
    const int64_t totalSectors = size / sectorSize;
    auto [root, metadata] = PFS3UsedBlocks::metadataRuns(
        [&](int64_t offset, int64_t length) {
            return readPartitionBytes(offset, length, partitionStart, source);
        },
        sectorSize, totalSectors);
    std::vector<Region> metadataRanges;
    for (const auto& run : metadata)
        metadataRanges.push_back({partitionStart + run.first * sectorSize, run.count * sectorSize});
    // Must come before dataRuns, whose reads go to the staged file and would find holes where the
    // bitmap blocks belong.
    copyIntoExistingFile(staged, metadataRanges, 0, source, nullptr);

    OpenFile local(staged, O_RDONLY);
    auto data = PFS3UsedBlocks::dataRuns(
        root, totalSectors,
        [&](int64_t offset, int64_t length) { return local.readAt(partitionStart + offset, length); },
        sectorSize);
    std::vector<PFS3UsedBlocks::Run> all = std::move(metadata);
    all.insert(all.end(), data.begin(), data.end());
    std::vector<Region> out;
    // Used runs at most 64 KiB apart become one region, with 512-byte blocks a gap of 128. This
    // trades some copied free blocks for fewer small reads.
    for (const auto& run : PFS3UsedBlocks::coalesce(std::move(all), 65536 / sectorSize))
        out.push_back({partitionStart + run.first * sectorSize, run.count * sectorSize});
    return out;
}

std::vector<Region> narrowToUsed(const std::vector<Region>& regions, const std::filesystem::path& staged,
                                 const Source& source) {
    int64_t size = 0;
    std::vector<NarrowedPartition> narrowed;
    {
        DiskKit::BlockDevice device(staged, 512, true);
        size = device.size();
        DiskKit::DiskTables tables; // no slices when nothing was staged: every region is copied whole
        try {
            tables = DiskKit::DiskImage::walk(device, true);
        } catch (const AmigaDiskError&) {
        }
        for (const auto& slice : tables.slices) {
            for (const auto& partition : slice.partitions) {
                const DiskKit::PartitionBlock& p = partition.block;
                if (!isPFS3DosType(p.dosType) || !partition.range || partition.range->size() <= 0)
                    continue;
                const auto range = *partition.range;
                try {
                    // Both ranges are half-open, so a region that merely touches the partition's
                    // edge does not count. Unwanted partitions are skipped before any remote read
                    // is spent on them.
                    const bool wanted = std::any_of(regions.begin(), regions.end(), [&](const Region& r) {
                        return r.offset < range.end && r.end() > range.start;
                    });
                    if (!wanted)
                        continue;
                    // The block size is stored in 4-byte units: 128 gives 512 bytes, 256 gives
                    // 1024, and zero is taken as 128.
                    const int64_t blockBytes = int64_t(p.sizeBlock == 0 ? 128 : p.sizeBlock) * 4;
                    // The entry is added only after usedRegions returns, so a scan that fails
                    // midway never yields a partial list. A stop swallowed here is noticed again
                    // by copyRanges before its next chunk.
                    narrowed.push_back({range.start, range.size(),
                                        usedRegions(range.start, range.size(), blockBytes, staged, source)});
                } catch (...) {
                    // Any failure, cancellation included, leaves the partition to be copied whole.
                }
            }
        }
    }
    std::vector<Region> result;
    for (const auto& r : regions) {
        const int64_t r0 = r.offset, r1 = r.end();
        // Starts with the whole region and cuts out each narrowed partition in turn. For region 0
        // to 100, partition 20 to 60 and used range 30 to 40, the pieces become 0 to 20, 60 to 100
        // and 30 to 40.
        std::vector<Region> pieces{r};
        for (const auto& n : narrowed) {
            const int64_t q0 = n.start, q1 = n.start + n.size;
            if (!(q0 < r1 && r0 < q1))
                continue;
            std::vector<Region> next;
            for (const auto& piece : pieces) {
                const int64_t p0 = piece.offset, p1 = piece.end();
                // These two tests keep what lies before and after the partition. A piece wholly
                // outside it passes through one of them unchanged, and a piece wholly inside
                // disappears.
                if (p0 < q0)
                    next.push_back({p0, std::min(p1, q0) - p0});
                if (q1 < p1)
                    next.push_back({std::max(p0, q1), p1 - std::max(p0, q1)});
            }
            for (const auto& u : n.used) {
                // Used ranges span the whole partition, so they are clipped to the region the
                // caller asked for.
                const int64_t u0 = std::max(u.offset, r0), u1 = std::min(u.end(), r1);
                if (u0 < u1)
                    next.push_back({u0, u1 - u0});
            }
            pieces = std::move(next);
        }
        result.insert(result.end(), pieces.begin(), pieces.end());
    }
    // The pieces are not in disk order, as the part after a partition is added before its used
    // ranges.
    return CardImageReader::normalized(std::move(result), size);
}

void fill(const std::filesystem::path& url, const std::vector<Region>& regions, int64_t base,
          const Source& source, const CardImageReader::Progress& progress) {
    // An offset below base would give a negative file position. Regions without length are exempt
    // because the copy loop never enters them.
    for (const auto& r : regions)
        DISKKIT_PRECONDITION(r.length <= 0 || r.offset >= base, "region before the file's base");
    copyIntoExistingFile(url, regions, base, source, &progress);
}

void save(const Source& source, const ExportPlan& plan, const std::filesystem::path& to,
          const CardImageReader::Progress& progress, ByteView header) {
    DISKKIT_PRECONDITION(int64_t(header.size()) <= plan.outputSize, "header longer than the output file");
    ReplacementImageFile file(to, plan.outputSize);
    copyRanges([&](ByteView data, int64_t at) { file.writeAt(data, at); }, plan.regions, plan.base, source,
               &progress);
    // Written last so that it replaces whatever a region copied to the start of the file.
    if (!header.empty())
        file.writeAt(header, 0);
    file.commit();
}

} // namespace BuildKit::NetworkDiskReader
