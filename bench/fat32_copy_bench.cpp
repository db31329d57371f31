#include <benchmark/benchmark.h>

#include <chrono>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;

// A 5 MiB file and a 500-entry folder copied into a fresh 256 MiB volume with 512-byte
// clusters (the worst case for FAT traffic: one entry per 512 bytes).
static void Fat32CopyFileAndFolder(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    auto src = dir / "folder";
    std::filesystem::create_directories(src);
    for (int i = 0; i < 500; ++i)
        OrvaneTesting::writeFile(src / ("entry number " + std::to_string(i) + ".txt"),
                                 OrvaneTesting::pseudoRandomBytes(100, uint32_t(i)));
    const Bytes big = OrvaneTesting::pseudoRandomBytes(5 * 1024 * 1024, 1);
    const int64_t size = 256ll * 1024 * 1024;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = dir.sparseImage("bench.img", size);
        auto device = BlockDevice::open(image);
        FAT32Formatter::format(device, 0, size, "BENCH", std::chrono::system_clock::now(), std::nullopt, 63,
                               255, 512);
        state.ResumeTiming();
        FAT32Volume volume(device, 0, size);
        volume.writeFile(big, {"kernel.img"});
        volume.copyDirectoryFromHost(src, "folder");
    }
}
BENCHMARK(Fat32CopyFileAndFolder)->Unit(benchmark::kMillisecond);
