#include <benchmark/benchmark.h>

#include <cstring>

#include "buildkit/nativecore/MemoryStagedTree.hpp"
#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using namespace BuildKit;

// A stand-in 3.2 set of ten floppies, each filled to about 90 % (thirty .Z files of text-like
// bytes and ten incompressible files), 300 .Z files in all; made once for both benchmarks.
namespace {

struct StandInSet {
    OrvaneTesting::TempDir dir;
    fs::path adfs = dir / "adfs";
    std::vector<fs::path> disks;
    bool ok = true;

    StandInSet() {
        fs::create_directories(adfs);
        const char* names[] = {"Workbench3.2.adf",  "Install3.2.adf", "Extras3.2.adf", "Storage3.2.adf",
                               "Classes3.2.adf",    "Fonts3.2.adf",   "Locale3.2.adf", "Backdrops3.2.adf",
                               "DiskDoctor3.2.adf", "MMULibs3.2.adf"};
        int n = 0;
        for (const char* name : names) {
            std::vector<OrvaneTesting::AdfFile> files;
            for (int i = 0; i < 30; ++i, ++n) {
                std::string text;
                while (text.size() < 16000)
                    text += "stand-in catalog line " + std::to_string(n) + " entry " +
                            std::to_string(text.size()) + "\n";
                files.push_back({"Libs/Z" + std::to_string(i) + "/lib" + std::to_string(n) + ".library.Z",
                                 OrvaneTesting::unixCompress(DiskKit::Bytes(text.begin(), text.end()))});
            }
            for (int i = 0; i < 10; ++i)
                files.push_back({"Data/blob" + std::to_string(i),
                                 OrvaneTesting::pseudoRandomBytes(58'000, uint32_t(n + i))});
            disks.push_back(adfs / name);
            OrvaneTesting::makeAdf(disks.back(), std::string(name).substr(0, std::strlen(name) - 4), files);
        }
    }
};

StandInSet& standIn() {
    static StandInSet shared;
    return shared;
}

} // namespace

static void OSStagingStandIn32SetEndToEnd(benchmark::State& state) {
    auto& set = standIn();
    OSInstallStaging::ExtractionPlan plan;
    plan.classicOrder = true;
    plan.base = {set.disks.front()};
    plan.patch.assign(set.disks.begin() + 1, set.disks.end());
    OSInstallStaging::StagingInputs inputs;
    inputs.stageDir = set.dir / "stage";
    inputs.assetsRoot = set.dir / "assets";
    inputs.isClassic = true;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(inputs.stageDir);
        // The system is staged in memory, as a build does when it has room.
        const MemoryStagedTree sys;
        inputs.system = &sys;
        state.ResumeTiming();
        OSInstallStaging::runStagingSequence(inputs, plan, [](const std::string&) {});
    }
}
BENCHMARK(OSStagingStandIn32SetEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: unadf extracting the same disks in the same order, then uncompress of every .Z file.
static void OSStagingPeerUnadfUncompress(benchmark::State& state) {
    auto& set = standIn();
    const fs::path out = set.dir / "peer";
    std::string script;
    for (const auto& disk : set.disks)
        script += "unadf '" + disk.string() + "' -d '" + out.string() + "' > /dev/null && ";
    script += "find '" + out.string() + "' -name '*.Z' -exec uncompress -f {} +";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (OrvaneTesting::runShell(script, {{"unadf", "unadf"}, {"uncompress", "ncompress"}}).exitCode != 0)
            state.SkipWithError("unadf or uncompress failed");
    }
}
BENCHMARK(OSStagingPeerUnadfUncompress)->Unit(benchmark::kMillisecond)->UseRealTime();
