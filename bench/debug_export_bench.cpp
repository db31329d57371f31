// The debug copy of a built image: a sparse 16 GiB classic image with 128 MiB of data, copied to
// its .hdf by the export and by `cp --sparse=always` (then flushed with `sync`, as the export
// flushes its copy). The export must be no slower, and keep the holes.

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Orvane/core/run/DebugHDFExport.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int64_t imageBytes = int64_t(16) << 30;

// 16 islands of 8 MiB of data spread over the image.
fs::path sparseClassicImage(const OrvaneTesting::TempDir& dir) {
    const fs::path image = dir / "classic.img";
    { std::ofstream out(image, std::ios::binary); }
    // Setting the length writes no data, so on a file system with sparse files the image starts as
    // one 16 GiB hole. The file must exist already, hence the empty stream opened and closed just
    // before.
    fs::resize_file(image, uint64_t(imageBytes));
    // Opening for both reading and writing keeps that length; output mode alone would cut the file
    // back to zero bytes.
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    std::string island(8 << 20, '\0');
    // 131 is odd, so each run of 256 bytes holds every value once (7, 138, 13, ...). No block of
    // an island is all zeros, and `cp --sparse=always` can turn none of it into a hole.
    for (size_t i = 0; i < island.size(); ++i)
        island[i] = char(i * 131 + 7);
    for (int k = 0; k < 16; ++k) {
        // Islands start 1 GiB apart, the last at 15 GiB, so a hole of 1016 MiB follows each one.
        file.seekp(int64_t(k) * (imageBytes / 16));
        file.write(island.data(), std::streamsize(island.size()));
    }
    return image;
}

int64_t allocated(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    // On Linux st_blocks counts units of 512 bytes whatever the block size of the file system, so
    // this gives the space in use and not the length.
    return int64_t(st.st_blocks) * 512;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void DebugExportSparse16GiB(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const fs::path image = sparseClassicImage(dir);
    double ours = 0, cp = 0, oursAllocated = 0, cpAllocated = 0;
    for (auto _ : state) {
        const fs::path exported = dir / "classic.hdf";
        const fs::path copied = dir / "cp.hdf";
        // Both copies go before the clock starts, so neither side is timed replacing or reusing
        // the file of the previous round.
        fs::remove(exported);
        fs::remove(copied);
        auto start = std::chrono::steady_clock::now();
        Orvane::DebugHDFExport::exportImage(
            image, BuildKit::TargetPlatform::classic, [](const std::string&) {}, [](const std::string&) {});
        const double o = seconds(start);
        start = std::chrono::steady_clock::now();
        OrvaneTesting::runShell("cp --sparse=always '" + image.string() + "' '" + copied.string() +
                                    "' && sync '" + copied.string() + "'",
                                {{"cp", "coreutils"}});
        const double c = seconds(start);
        // Only the export sets the benchmark's own time. The cp time is reported through a counter
        // alone.
        state.SetIterationTime(o);
        ours += o;
        cp += c;
        oursAllocated += double(allocated(exported));
        cpAllocated += double(allocated(copied));
    }
    // The sums cover all rounds; kAvgIterations divides them by the iteration count, so each
    // counter shows a mean per round.
    state.counters["export_s"] = benchmark::Counter(ours, benchmark::Counter::kAvgIterations);
    state.counters["cp_sync_s"] = benchmark::Counter(cp, benchmark::Counter::kAvgIterations);
    state.counters["export_MiB_on_disk"] =
        benchmark::Counter(oursAllocated / (1 << 20), benchmark::Counter::kAvgIterations);
    state.counters["cp_MiB_on_disk"] =
        benchmark::Counter(cpAllocated / (1 << 20), benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(DebugExportSparse16GiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
