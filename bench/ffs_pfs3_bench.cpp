#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/BenchTrees.hpp"
#include "buildkit/inspect/PartitionImageImport.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// 512 MiB; the PFS3 volumes get the same geometry.
constexpr BenchTrees::FfsDisk disk{1040};
constexpr uint32_t heads = disk.heads, sectorsPerTrack = disk.sectorsPerTrack, cylinders = disk.cylinders;
constexpr int64_t partitionBytes = disk.bytes();

fs::path freshPfs3(const OrvaneTesting::TempDir& dir) {
    auto image = dir.sparseImage("pfs3.hdf", partitionBytes);
    PFS3Formatter::format(BlockDevice::open(image), 0, sectorsPerTrack, heads, 0, cylinders - 1, 30,
                          {"Bench", {}});
    return image;
}

} // namespace

// 5,000 small files in 50 folders copied into a fresh 512 MiB FFS partition and flushed.
static void FfsWrite5000FilesIn50Folders(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = disk.freshImage(dir, "Bench");
        state.ResumeTiming();
        FFSFileSystem volume(BlockDevice::open(image), 0, disk.partition());
        volume.copyFromHost(w.source, "", false);
        volume.flush();
    }
    state.SetBytesProcessed(state.iterations() * w.bytes);
}
BENCHMARK(FfsWrite5000FilesIn50Folders)->Unit(benchmark::kMillisecond);

// The closing flush() of the row above alone (the copy before it untimed): what the syncs that
// make the copy durable still wait for.
static void FfsWrite5000FilesFlushOnly(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = disk.freshImage(dir, "Bench");
        FFSFileSystem volume(BlockDevice::open(image), 0, disk.partition());
        volume.copyFromHost(w.source, "", false);
        state.ResumeTiming();
        volume.flush();
    }
}
// Fixed iterations: the flush's own CPU is so small that choosing the count by it would
// repeat the untimed copy around it for minutes.
BENCHMARK(FfsWrite5000FilesFlushOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same bytes written sequentially to the same kind of image: the floor for the above.
static void RawSequentialWriteOfTheSameBytes(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    const Bytes chunk = OrvaneTesting::pseudoRandomBytes(1 << 20, 5);
    for (auto _ : state) {
        state.PauseTiming();
        auto image = dir.sparseImage("raw.img", partitionBytes);
        state.ResumeTiming();
        auto device = BlockDevice::open(image);
        for (int64_t at = 0; at < w.bytes; at += int64_t(chunk.size()))
            device->write(
                ByteView(chunk).first(size_t(std::min<int64_t>(int64_t(chunk.size()), w.bytes - at))), at);
        device->sync();
    }
    state.SetBytesProcessed(state.iterations() * w.bytes);
}
BENCHMARK(RawSequentialWriteOfTheSameBytes)->Unit(benchmark::kMillisecond);

// Only reading the source tree the FFS copy reads (walk, open, read, close): the part of the
// FFS write that the raw write above does not do.
static void HostReadOfTheSameFiles(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    for (auto _ : state) {
        int64_t bytes = 0;
        for (const auto& entry : fs::recursive_directory_iterator(w.source)) {
            if (entry.is_regular_file()) {
                bytes += static_cast<int64_t>(readHostFileToCopy(entry.path()).size());
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * w.bytes);
}
BENCHMARK(HostReadOfTheSameFiles)->Unit(benchmark::kMillisecond);

static void FfsReadBack5000Files(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    auto image = disk.freshImage(dir, "Bench");
    {
        FFSFileSystem volume(BlockDevice::open(image), 0, disk.partition());
        volume.copyFromHost(w.source, "", false);
        volume.flush();
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "out");
        state.ResumeTiming();
        FFSFileSystem volume(BlockDevice::open(image, 512, true), 0, disk.partition());
        volume.extractToHost("", dir / "out");
    }
    state.SetBytesProcessed(state.iterations() * w.bytes);
}
BENCHMARK(FfsReadBack5000Files)->Unit(benchmark::kMillisecond);

// The same workload on PFS3, committing after every change (0) or once at the end (1).
static void Pfs3Write5000FilesIn50Folders(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        auto image = freshPfs3(dir);
        state.ResumeTiming();
        PFS3Volume volume(BlockDevice::open(image), 0, uint64_t(partitionBytes / 512));
        volume.setBatchingWrites(state.range(0) != 0);
        volume.copyFromHost(w.source, "", false);
        volume.flush();
    }
    state.SetBytesProcessed(state.iterations() * w.bytes);
}
BENCHMARK(Pfs3Write5000FilesIn50Folders)->Arg(0)->Arg(1)->ArgName("batching")->Unit(benchmark::kMillisecond);

static void Pfs3ReadBack5000Files(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    auto image = freshPfs3(dir);
    {
        PFS3Volume volume(BlockDevice::open(image), 0, uint64_t(partitionBytes / 512));
        volume.setBatchingWrites(true);
        volume.copyFromHost(w.source, "", false);
        volume.flush();
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "out");
        state.ResumeTiming();
        PFS3Volume volume(BlockDevice::open(image, 512, true), 0, uint64_t(partitionBytes / 512));
        volume.extractToHost("", dir / "out");
    }
    state.SetBytesProcessed(state.iterations() * w.bytes);
}
BENCHMARK(Pfs3ReadBack5000Files)->Unit(benchmark::kMillisecond);

namespace {

// 20,000 headers: 100 folders of 199 empty files.
fs::path twentyThousandHeaders(const OrvaneTesting::TempDir& dir) {
    auto image = disk.freshImage(dir, "Bench");
    FFSFileSystem volume(BlockDevice::open(image), 0, disk.partition());
    for (int f = 0; f < 100; ++f) {
        const std::string folder = "Drawer" + std::to_string(f);
        volume.makeDirectory(folder);
        for (int i = 0; i < 199; ++i)
            volume.writeFile(folder + "/entry" + std::to_string(i), {}, false, 0);
    }
    volume.flush();
    return image;
}

} // namespace

// Opening a volume that holds 20,000 headers and listing it.
static void FfsOpenAndList20000Headers(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const auto image = twentyThousandHeaders(dir);
    size_t listed = 0;
    for (auto _ : state) {
        FFSFileSystem volume(BlockDevice::open(image, 512, true), 0, disk.partition());
        listed = volume.listRecursive("").size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["entries"] = double(listed);
}
BENCHMARK(FfsOpenAndList20000Headers)->Unit(benchmark::kMillisecond);

// Measuring a partition before it is imported (bytes, entries, long names) on the same volume.
static void MeasurePartition20000Entries(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const auto image = twentyThousandHeaders(dir);
    int64_t entries = 0;
    for (auto _ : state) {
        FFSFileSystem volume(BlockDevice::open(image, 512, true), 0, disk.partition());
        entries = BuildKit::PartitionImageImport::measure(volume).entryCount;
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(MeasurePartition20000Entries)->Unit(benchmark::kMillisecond);
