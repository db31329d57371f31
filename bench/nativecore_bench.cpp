// The native engines end to end: a 16 GiB blank HDF, a 16 GiB blank card, and filling a
// partition from a folder of 1,000 top-level entries (one flush per entry) against one copy of
// the whole folder.

#include <benchmark/benchmark.h>

#include "bench/BenchTrees.hpp"

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/BlankImageNativeBuildEngine.hpp"
#include "buildkit/nativecore/BlankPiStormBuildEngine.hpp"
#include "buildkit/nativecore/ContentMap.hpp"
#include "buildkit/nativecore/Emu68BootFiles.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/StagedEmu68BootFiles.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

constexpr int64_t sixteenGiB = int64_t(16) << 30;

BuildSettings blankSettings(const TempDir& dir, TargetPlatform target) {
    BuildSettings settings;
    settings.targetPlatform = target;
    if (target == TargetPlatform::emulator)
        settings.emulatorProfile = EmulatorProfile::uae;
    settings.blankAmigaPartitions = true;
    settings.totalBytes = sixteenGiB;
    settings.partitionArgs = NativeCoreTestSupport::partitionArgs(
        {"DH0:Workbench:1024:Ffs:512:1:0", "DH1:Work:remaining:Pfs3:512:0:0"});
    settings.imagePath = (dir / "out.img").string();
    writeFile(dir / "pfs3aio", handlerBinary("$VER: pfs3aio 19.2"));
    settings.pfs3AioPath = (dir / "pfs3aio").string();
    return settings;
}

void quiet(const std::string&) {}

} // namespace

static void BlankHdf16GiBFfsAndPfs3(benchmark::State& state) {
    TempDir dir;
    const auto settings = blankSettings(dir, TargetPlatform::emulator);
    BlankImageNativeBuildEngine engine;
    for (auto _ : state)
        engine.build(settings, quiet, {});
    state.counters["allocatedMiB"] = double(allocatedBytes(settings.imagePath)) / (1 << 20);
}
BENCHMARK(BlankHdf16GiBFfsAndPfs3)->Unit(benchmark::kMillisecond);

static void BlankCard16GiB1GiBFatAndExchange(benchmark::State& state) {
    TempDir dir;
    auto settings = blankSettings(dir, TargetPlatform::pistorm);
    settings.fatMiB = 1024;
    settings.exchangeMiB = 1024;
    BenchTrees::blankCardInputs(dir.path(), settings);
    auto emu68 = std::make_shared<StagedEmu68BootFiles>();
    registerEmu68BootFiles(emu68);
    BlankPiStormBuildEngine engine;
    for (auto _ : state)
        engine.build(settings, quiet, {});
    registerEmu68BootFiles(nullptr);
    state.counters["allocatedMiB"] = double(allocatedBytes(settings.imagePath)) / (1 << 20);
}
BENCHMARK(BlankCard16GiB1GiBFatAndExchange)->Unit(benchmark::kMillisecond);

namespace {

// A blank 1 GiB HDF and a folder of 1,000 small files beside it.
struct ContentBench {
    TempDir dir;
    BuildSettings settings;
    fs::path folder = dir / "content";

    ContentBench() {
        settings = blankSettings(dir, TargetPlatform::emulator);
        settings.totalBytes = int64_t(1) << 30;
        settings.partitionArgs =
            NativeCoreTestSupport::partitionArgs({"DH0:Workbench:remaining:Ffs:512:1:0"});
        for (int i = 0; i < 1000; ++i)
            writeText(folder / ("entry" + std::to_string(i)), std::string(1000 + i, 'x'));
    }
    void freshImage() { BlankImageNativeBuildEngine().build(settings, quiet, {}); }
};

} // namespace

static void ContentMap1000TopLevelEntries(benchmark::State& state) {
    ContentBench bench;
    PartitionContentMapping mapping;
    mapping.partitionName = "DH0";
    mapping.hostPath = bench.folder.string();
    NativeBuildCore::Partition workbench;
    workbench.name = "DH0";
    workbench.label = "Workbench";
    workbench.fsType = "Ffs";
    workbench.bootable = true;
    const std::vector<NativeBuildCore::Partition> partitions = {workbench};
    for (auto _ : state) {
        state.PauseTiming();
        bench.freshImage();
        state.ResumeTiming();
        NativeBuildCore::applyContentMappings({mapping}, partitions, bench.settings.imagePath, quiet, "",
                                              nullptr);
    }
}
BENCHMARK(ContentMap1000TopLevelEntries)->Unit(benchmark::kMillisecond);

static void OneFolderCopy1000Entries(benchmark::State& state) {
    ContentBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.freshImage();
        state.ResumeTiming();
        auto volume = DiskKit::openAmigaVolume(bench.settings.imagePath, "DH0", std::nullopt, false);
        volume->copyFromHost(bench.folder, "content", false);
        volume->flush();
    }
}
BENCHMARK(OneFolderCopy1000Entries)->Unit(benchmark::kMillisecond);
