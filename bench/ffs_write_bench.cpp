/*
 * Times FFS volumes through their public calls: one benchmark fills a new volume and reads it
 * back, the other only opens a volume that is already well filled. Both get their image from
 * freshVolume, which makes a sparse file and formats it. The geometry of benchPartition is used
 * for sizing, formatting and opening alike, so the three steps agree on where blocks lie.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;

namespace {

// 512 MiB at cylinder 0 of a 16-head, 63-sector disk.
FFSPartition benchPartition() {
    FFSPartition partition;
    partition.driveName = "DH0";
    partition.dosType = 0x444F5303;
    partition.surfaces = 16;
    partition.blocksPerTrack = 63;
    partition.lowCyl = 0;
    // The upper cylinder is inclusive, so there are 1,040 cylinders of 16 * 63 = 1,008 blocks:
    // 1,048,320 blocks or 536,739,840 bytes, just under 512 MiB.
    partition.highCyl = 1040 - 1;
    return partition;
}

std::filesystem::path freshVolume(const OrvaneTesting::TempDir& dir) {
    const FFSPartition partition = benchPartition();
    // 1008 is surfaces times blocksPerTrack written out; it has to change together with
    // benchPartition, or the image no longer fits the partition.
    auto image = dir.sparseImage("bench.hdf", int64_t{partition.highCyl + 1} * 1008 * 512);
    auto device = BlockDevice::open(image);
    FFSFormatter::format(*device, 0, partition, {"Bench", std::chrono::system_clock::now()});
    return image;
}

} // namespace

// 5,000 small files in 50 folders written into a 512 MiB FFS partition and read back.
static void FfsWriteAndReadSmallFiles(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const Bytes data = OrvaneTesting::pseudoRandomBytes(3000, 1);
    int64_t bytes = 0;
    for (auto _ : state) {
        // Making and formatting the image is not timed. Opening the volume, writing, flushing and
        // reading are.
        state.PauseTiming();
        const auto image = freshVolume(dir);
        state.ResumeTiming();
        FFSFileSystem volume(BlockDevice::open(image), 0, benchPartition());
        for (int folder = 0; folder < 50; ++folder) {
            const std::string name = "Folder" + std::to_string(folder);
            volume.makeDirectory(name);
            for (int file = 0; file < 100; ++file) {
                volume.writeFile(name + "/file" + std::to_string(file), data, AmigaEntryMetadata{});
            }
        }
        // The flush stands inside the timed part, so whatever it still has to write counts.
        volume.flush();
        for (int folder = 0; folder < 50; ++folder) {
            for (int file = 0; file < 100; ++file) {
                benchmark::DoNotOptimize(
                    volume.readFile("Folder" + std::to_string(folder) + "/file" + std::to_string(file)));
            }
        }
        // Each round counts its 5,000 * 3,000 = 15,000,000 bytes once, although they are both
        // written and read.
        bytes += 5000 * int64_t(data.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(FfsWriteAndReadSmallFiles)->Unit(benchmark::kMillisecond);

// Opening a volume that holds 20,000 headers (the opening walk marks every one).
static void FfsOpenTwentyThousandHeaders(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const auto image = freshVolume(dir);
    {
        // The inner block ends the writing volume's life before the timed loop opens the same
        // image again.
        FFSFileSystem volume(BlockDevice::open(image), 0, benchPartition());
        // 100 folders plus 100 * 199 files make the 20,000 headers.
        for (int folder = 0; folder < 100; ++folder) {
            const std::string name = "Folder" + std::to_string(folder);
            volume.makeDirectory(name);
            for (int file = 0; file < 199; ++file) {
                volume.writeFile(name + "/f" + std::to_string(file), Bytes{1}, AmigaEntryMetadata{});
            }
        }
        volume.flush();
    }
    for (auto _ : state) {
        FFSFileSystem volume(BlockDevice::open(image, 512, true), 0, benchPartition());
        benchmark::DoNotOptimize(volume.freeBlocks());
    }
}
BENCHMARK(FfsOpenTwentyThousandHeaders)->Unit(benchmark::kMillisecond);
