#include <benchmark/benchmark.h>

#include <stdexcept>

#include "bench/BenchTrees.hpp"
#include "buildkit/engine/EngineFS.hpp"
#include "buildkit/engine/EngineUnpack.hpp"
#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/engine/FullBuildSteps.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

namespace {

constexpr int archiveCount = 40;

// 40 stand-in package archives of 100 small files each (a drawer "PkgNN" of two folders of 50), the
// Aminet LhA, and the package list whose rows put each drawer into Programs.
struct Packages {
    OrvaneTesting::TempDir dir;
    fs::path staging = dir / "packages";
    fs::path assets = dir / "assets";
    int64_t bytes = 0;
    Packages() {
        fs::create_directories(staging);
        fs::create_directories(assets);
        std::string list =
            "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;LocationToInstall;"
            "NewFileName\nWeb;LhA;lha_68k.lha;LhA/lha_68k;SYS;C;lha\n";
        for (int i = 0; i < archiveCount; ++i) {
            const std::string name = "Pkg" + std::to_string(10 + i);
            const fs::path tree = dir / "trees" / name;
            bytes += BenchTrees::smallFiles(tree / name, 2, 50);
            OrvaneTesting::writeFile(staging / (lowercase(name) + ".lha"), DiskKit::LHAWriter::archive(tree));
            list += "Web;" + name + ";" + lowercase(name) + ".lha;" + name + ";SYS;Programs;\n";
        }
        OrvaneTesting::writeLha(staging / "lha_68k.lha", OrvaneTesting::lha68kArchive());
        OrvaneTesting::writeText(assets / "ListofPackagestoInstall.CSV", list);
    }
    static std::string lowercase(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    }
};

Packages& packages() {
    static Packages shared;
    return shared;
}

// A fresh image of one FFS partition, formatted by the pipeline's first row.
std::unique_ptr<FullBuildContext> freshContext(const fs::path& dir) {
    auto& p = packages();
    BuildSettings settings;
    settings.targetPlatform = TargetPlatform::emulator;
    settings.emulatorProfile = EmulatorProfile::uae;
    settings.totalBytes = 1LL << 30;
    settings.partitionArgs = {"--partition", "DH0:System:remaining:Ffs:512:1:0"};
    settings.imagePath = (dir / "bench.hdf").string();
    settings.assetsRootPath = p.assets.string();
    settings.packagesStagingDirPath = p.staging.string();
    settings.downloadPolicy = BuildDownloadPolicy{true, true};
    auto context = std::make_unique<FullBuildContext>(settings, [](const std::string&) {});
    FullBuildSteps::makeRDBFormatStep()->run(*context);
    return context;
}

} // namespace

// The "aminet-packages" row installing the 40 archives (and the LhA) by their package-list rows:
// unpacking, staging by the rules, finishing the staged trees, the copies into the image, the
// receipts with a digest of every file, and the flush.
static void AminetPackagesRow40Archives(benchmark::State& state) {
    auto& p = packages();
    OrvaneTesting::TempDir dir;
    const auto step = FullBuildSteps::makeAminetPackageInstallStep();
    for (auto _ : state) {
        state.PauseTiming();
        auto context = freshContext(dir.path());
        state.ResumeTiming();
        step->run(*context);
        context->sessions.flushAll();
        state.PauseTiming();
        context->removeStage();
        context.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(AminetPackagesRow40Archives)->Unit(benchmark::kMillisecond);

// The kit alone doing the same work: unpacking each archive and copying its drawer into the same
// kind of volume, the flush, and removing what was unpacked. The figure above is compared with
// this one.
static void KitExtractAndCopy40Archives(benchmark::State& state) {
    auto& p = packages();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        auto context = freshContext(dir.path());
        auto& volume = context->sessions.session(context->bootPart);
        state.ResumeTiming();
        volume.makeDirectory("Programs");
        for (int i = 0; i < archiveCount; ++i) {
            const std::string name = "Pkg" + std::to_string(10 + i);
            const fs::path extract = dir / "extract" / name;
            // A member left out would time less work than the row does.
            if (!EngineUnpack::lha(p.staging / (Packages::lowercase(name) + ".lha"), extract).empty())
                throw std::runtime_error("bench archive did not unpack whole: " + name);
            volume.copyFromHost(extract / name, "Programs/" + name, false);
        }
        context->sessions.flushAll();
        // Leaving no unpacked files behind is part of the work, as it is for the row.
        fs::remove_all(dir / "extract");
        state.PauseTiming();
        context->removeStage();
        context.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * p.bytes);
}
BENCHMARK(KitExtractAndCopy40Archives)->Unit(benchmark::kMillisecond);
