/*
 * Times how 300 disk images are scanned in a folder and inside an ISO image, next to md5sum
 * reading the same files. One shared InstallLibrary supplies all three benchmarks. Each reports
 * its rate over the same 270,336,000 bytes of disk images, so the figures compare directly.
 */
#include <benchmark/benchmark.h>

#include "Orvane/core/inputs/ADFListing.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;

// 300 floppy-sized stand-ins (901,120 bytes each, 270 MB in all) in a folder and on an install
// CD image made by xorriso; made once for all benchmarks of this file, read warm from the cache.
namespace {

struct InstallLibrary {
    OrvaneTesting::TempDir dir;
    // xorriso is given the parent folder "cd", which puts ADF at the top of the image; isoItems is
    // later asked for that name.
    fs::path folder = dir / "cd" / "ADF";
    fs::path image = dir / "library.iso";
    int64_t bytes = 0;
    bool ok = false;

    InstallLibrary() {
        fs::create_directories(folder);
        for (int i = 0; i < 300; ++i) {
            OrvaneTesting::writeFile(folder / ("Disk" + std::to_string(i) + ".adf"),
                                     OrvaneTesting::pseudoRandomBytes(901'120, uint32_t(i)));
            bytes += 901'120;
        }
        const auto r = OrvaneTesting::runTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-joliet-long",
                                               "-o", image.string(), (dir / "cd").string()},
                                              "xorriso");
        // A failed run is only noted here, so the two benchmarks that need no ISO image can still
        // go ahead.
        ok = r.exitCode == 0;
    }
};

InstallLibrary& library() {
    static InstallLibrary shared;
    return shared;
}

} // namespace

static void InstallADFScanFolder300(benchmark::State& state) {
    auto& lib = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(OrvaneCore::ADFEnumerator::scanItems(lib.folder));
    state.SetBytesProcessed(state.iterations() * lib.bytes);
}
BENCHMARK(InstallADFScanFolder300)->Unit(benchmark::kMillisecond)->UseRealTime();

static void InstallADFScanImage300(benchmark::State& state) {
    auto& lib = library();
    // Has to come before the timed loop, which would otherwise scan an image that may be missing
    // or incomplete.
    if (!lib.ok) {
        state.SkipWithError("xorriso failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(OrvaneCore::ADFEnumerator::isoItems(lib.image, "ADF"));
    state.SetBytesProcessed(state.iterations() * lib.bytes);
}
BENCHMARK(InstallADFScanImage300)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: md5sum over the same 300 files.
static void InstallADFMd5sum300(benchmark::State& state) {
    auto& lib = library();
    // The shell expands *.adf, so the command changes to the folder first. The single quotes keep
    // spaces in the path together but would not survive a single quote in it.
    const std::string command = "cd '" + lib.folder.string() + "' && md5sum *.adf > /dev/null";
    for (auto _ : state)
        if (OrvaneTesting::runShell(command, {{"md5sum", "coreutils"}}).exitCode != 0)
            state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(state.iterations() * lib.bytes);
}
BENCHMARK(InstallADFMd5sum300)->Unit(benchmark::kMillisecond)->UseRealTime();
