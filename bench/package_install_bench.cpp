#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/BenchTrees.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "buildkit/packages/HostPackageManager.hpp"
#include "buildkit/steps/packages/PackageSteps.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "testing/CountingVolume.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

// 256 MiB.
constexpr BenchTrees::FfsDisk disk{520};

// A package of 2,000 small files in one drawer (40 folders of 50), as a host tree and as the LHA
// archive the package manager installs.
struct Package {
    OrvaneTesting::TempDir dir;
    fs::path tree = dir / "tree";
    fs::path archive = dir / "tool.lha";
    int64_t bytes = BenchTrees::smallFiles(tree / "Tool", 40, 50);
    Package() { OrvaneTesting::writeFile(archive, LHAWriter::archive(tree)); }
};

Package& package() {
    static Package shared;
    return shared;
}

} // namespace

// The host package manager installing the package into a fresh FFS volume: unpacking, copying,
// the receipt with a digest of every file, and the flush.
static void PackageInstall2000FilesFFS(benchmark::State& state) {
    auto& p = package();
    OrvaneTesting::TempDir dir;
    AmigaPkg::PackageIndex::Entry entry;
    entry.id = "tool";
    entry.version = "1.0";
    for (auto _ : state) {
        state.PauseTiming();
        const auto image = disk.freshImage(dir, "System");
        state.ResumeTiming();
        HostPackageManager manager(
            std::make_shared<FFSFileSystem>(BlockDevice::open(image), 0, disk.partition()), "DH0", "1",
            nullptr);
        manager.installGeneric(entry, p.archive, 1, "Programs");
    }
    state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(PackageInstall2000FilesFFS)->Unit(benchmark::kMillisecond);

// The kit copying the same tree into the same kind of volume and flushing: the figure above is
// compared with this one.
static void KitCopyFromHost2000FilesFFS(benchmark::State& state) {
    auto& p = package();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const auto image = disk.freshImage(dir, "System");
        state.ResumeTiming();
        FFSFileSystem volume(BlockDevice::open(image), 0, disk.partition());
        volume.copyFromHost(p.tree / "Tool", "Programs/Tool", false);
        volume.flush();
    }
    state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(KitCopyFromHost2000FilesFFS)->Unit(benchmark::kMillisecond);

// The receipts step refreshing the digests of 1,000 recorded files on a built image. The counter
// reads_per_file is the number of times the volume was asked for each file (the goal is 1).
static void PackageRehash1000RecordedFiles(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    BuildSettings settings;
    settings.targetPlatform = TargetPlatform::emulator;
    settings.emulatorProfile = EmulatorProfile::uae;
    settings.totalBytes = 1LL << 30;
    settings.partitionArgs = {"--partition", "DH0:S:remaining:Ffs:512:1:0"};
    settings.imagePath = (dir / "bench.hdf").string();
    settings.assetsRootPath = dir.path().string();
    FullBuildContext context(settings, [](const std::string&) {});
    FullBuildSteps::makeRDBFormatStep()->run(context);
    const fs::path tree = dir / "tree";
    const int64_t bytes = BenchTrees::smallFiles(tree, 20, 50);
    context.sessions.session("DH0").copyFromHost(tree, "Programs/Pkg", false);
    context.sessions.flushAll();
    std::vector<AmigaPkg::PackageFileRecord> records;
    for (const auto& item : fs::recursive_directory_iterator(tree))
        if (item.is_regular_file())
            records.push_back(
                {"DH0:Programs/Pkg/" + fs::relative(item.path(), tree).generic_string(), std::nullopt});
    const auto counting =
        std::make_shared<OrvaneTesting::CountingVolume>(context.sessions.sessions().at("DH0"));
    context.sessions.adopt("DH0", counting);

    for (auto _ : state)
        benchmark::DoNotOptimize(PackageReceiptsDBStep::rehashFiles(records, context));
    int reads = 0;
    for (const auto& r : records)
        reads += counting->reads(r.path.substr(4));
    state.counters["files"] = double(records.size());
    state.counters["reads_per_file"] = double(reads) / double(records.size()) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
    context.removeStage();
}
BENCHMARK(PackageRehash1000RecordedFiles)->Unit(benchmark::kMillisecond);
