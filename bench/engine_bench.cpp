/*
 * Times the copy of one staged tree into a freshly formatted DH0 volume, either through the build
 * context or by `cp -r` followed by a session copy. Four thin benchmarks pick the file system and
 * the route, and all go through the same timed loop. They share one host tree, which is only read,
 * while each iteration gets its own temporary folder, image and context. The volume has to be
 * formatted before either copy, and the flush comes last, inside the timed part.
 */
#include <benchmark/benchmark.h>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using namespace BuildKit;

// The system copy of a full build: a staged system of 3,000 files and about 40 MB copied into the
// boot partition (FFS or PFS3) through the build's cleaned copy, against the same work done by
// hand: `cp -r` of the tree and the kit's copy of it into the volume.
namespace {

struct StagedTree {
    OrvaneTesting::TempDir dir;
    fs::path tree = dir / "sys-host";
    StagedTree() {
        for (int folder = 0; folder < 60; ++folder)
            for (int i = 0; i < 50; ++i) {
                // Sizes fall between 8,000 and 19,999 bytes and are the same on every run: folder
                // 0, file 1 gives 104729 % 12000 = 8729, so 16,729 bytes. The content seed is
                // unique per file, since i stays below 100.
                const size_t size = 8000 + (uint32_t(folder * 7919 + i * 104729) % 12000);
                OrvaneTesting::writeFile(tree / ("Drawer" + std::to_string(folder)) /
                                             ("file" + std::to_string(i)),
                                         OrvaneTesting::pseudoRandomBytes(size, uint32_t(folder * 100 + i)));
            }
    }
};

// Built on the first call and kept until the program ends, so the cost of writing the files is
// paid once, before the timed loop of whichever benchmark runs first.
StagedTree& staged() {
    static StagedTree shared;
    return shared;
}

// The settings hold paths into dir, so that folder must outlive the context built from them. The
// handler file is written for Ffs as well, which keeps the set-up equal for both file systems.
BuildSettings settingsFor(const fs::path& dir, const std::string& fileSystem) {
    BuildSettings settings;
    settings.targetPlatform = TargetPlatform::emulator;
    settings.emulatorProfile = EmulatorProfile::uae;
    settings.totalBytes = 1LL << 30;
    settings.partitionArgs = {"--partition", "DH0:S:remaining:" + fileSystem + ":512:1:0"};
    settings.imagePath = (dir / "bench.hdf").string();
    OrvaneTesting::writeFile(dir / "pfs3aio", OrvaneTesting::handlerBinary("$VER: pfs3aio 19.2 (1.1.2021)"));
    settings.pfs3AioPath = (dir / "pfs3aio").string();
    settings.assetsRootPath = dir.string();
    return settings;
}

void run(benchmark::State& state, const std::string& fileSystem, bool byHand) {
    auto& tree = staged();
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the context, so it is destroyed after it and the image's folder outlasts
        // the context.
        OrvaneTesting::TempDir dir;
        FullBuildContext context(settingsFor(dir.path(), fileSystem), [](const std::string&) {});
        FullBuildSteps::makeRDBFormatStep()->run(context);
        state.ResumeTiming();
        if (byHand) {
            const fs::path copy = dir / "copy";
            // The target does not exist yet in this fresh folder, so cp makes it a copy of the
            // tree itself; an existing folder would receive the tree one level deeper.
            OrvaneTesting::runTool({"cp", "-r", tree.tree.string(), copy.string()}, "coreutils");
            context.sessions.session("DH0").copyFromHost(copy, "", false);
        } else {
            context.fs().copyDirectoryToRoot(tree.tree, "DH0", "merged SYS payload");
        }
        // Timed for both routes, so neither gains by leaving writes pending in its sessions.
        context.sessions.flushAll();
        state.PauseTiming();
        context.removeStage();
        state.ResumeTiming();
    }
}

} // namespace

static void EngineSysBulkCopyFFS(benchmark::State& state) {
    run(state, "Ffs", false);
}
static void EngineCpAndKitCopyFFS(benchmark::State& state) {
    run(state, "Ffs", true);
}
static void EngineSysBulkCopyPFS3(benchmark::State& state) {
    run(state, "Pfs3", false);
}
static void EngineCpAndKitCopyPFS3(benchmark::State& state) {
    run(state, "Pfs3", true);
}
// The count is fixed because the library would otherwise repeat until enough timed work had built
// up, with an untimed format in every round.
BENCHMARK(EngineSysBulkCopyFFS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EngineCpAndKitCopyFFS)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EngineSysBulkCopyPFS3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(EngineCpAndKitCopyPFS3)->Unit(benchmark::kMillisecond)->Iterations(3);
