#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

#include "buildkit/inspect/Cancellation.hpp"
#include "buildkit/inspect/CardImageReader.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::NetworkDiskReader {

using CardImageReader::ExportPlan;
using CardImageReader::Region;

// No read asks for more.
inline constexpr int64_t chunkBytes = 1024 * 1024;
// Waits before the second, third and fourth attempt of a chunk.
inline constexpr std::array<std::chrono::seconds, 3> retryDelays{
    std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(10)};

// Raw bytes of the remote disk. It must answer exactly `length` bytes; any other answer is a
// failed attempt. A CancellationError is never retried.
using ReadOperation = std::function<DiskKit::Bytes(int64_t offset, int64_t length, std::stop_token stop)>;

// What every operation reads through: the remote disk, the caller's stop token and the clock the
// retry waits run on.
struct Source {
    ReadOperation read;
    std::stop_token stop;
    Sleeper sleep = sleepUnlessStopped;
};

// A local file of the disk's size holding its first MiB and each slice's RDB area; the rest are
// holes. Written beside `to` and moved there only when complete.
void stageMetadata(const Source& source, int64_t size, const std::filesystem::path& to);

// The regions with every PFS3 partition inside them replaced by its used blocks; the PFS3
// metadata read on the way is stored into the staged copy. Partitions whose scan fails are
// kept whole.
std::vector<Region> narrowToUsed(const std::vector<Region>& regions, const std::filesystem::path& staged,
                                 const Source& source);

// Copies the regions into the existing file `url`, disk offset `base` at file offset 0.
void fill(const std::filesystem::path& url, const std::vector<Region>& regions, int64_t base,
          const Source& source, const CardImageReader::Progress& progress);

// A new sparse image of the plan replacing the file at `to` only on success; a `header` is
// written at offset 0 after the regions, before the file takes its name.
void save(const Source& source, const ExportPlan& plan, const std::filesystem::path& to,
          const CardImageReader::Progress& progress, DiskKit::ByteView header = {});

DiskKit::Bytes readWithRetry(const Source& source, int64_t offset, int64_t length);
// A partition-relative range read through whole 512-byte sectors of the disk.
DiskKit::Bytes readPartitionBytes(int64_t offset, int64_t length, int64_t partitionStart,
                                  const Source& source);
// The used byte ranges of one PFS3 partition of `size` bytes with blocks of `sectorSize` bytes.
std::vector<Region> usedRegions(int64_t partitionStart, int64_t size, int64_t sectorSize,
                                const std::filesystem::path& staged, const Source& source);

} // namespace BuildKit::NetworkDiskReader
