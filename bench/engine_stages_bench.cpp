// The full emulator build on stand-in install disks: the time of every stage of a whole build
// (rows not built yet left out, as the engine's end-to-end test runs it), and the OS staging step
// on twelve stand-in floppies against unadf extracting the same floppies.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "VivovUveziRev/steps/system/ExtractionPlanBuilder.hpp"
#include "VivovUveziRev/tests/EngineTestSupport.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"

namespace fs = std::filesystem;
using namespace VivovUveziRev;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// An assets system tree for the overlay step: 100 program drawers (tool, icon, read-me, drawer
// icon) and 30 additions each to C and Libs.
void writeAssetsSystem(const fs::path& assets) {
    const fs::path system = assets / "AmigaFiles" / "System";
    for (int i = 0; i < 100; ++i) {
        const std::string name = "Tool" + std::to_string(i);
        const fs::path drawer = system / "Programs" / name;
        OrvaneTesting::writeFile(drawer / name, OrvaneTesting::handlerBinary("$VER: " + name + " 1.0"));
        OrvaneTesting::writeFile(drawer / (name + ".info"), OrvaneTesting::standInIcon(true));
        OrvaneTesting::writeText(drawer / "ReadMe", std::string(3000, 'r'));
        OrvaneTesting::writeFile(system / "Programs" / (name + ".info"), OrvaneTesting::standInIcon(true));
    }
    for (int i = 0; i < 30; ++i) {
        OrvaneTesting::writeFile(system / "C" / ("Cmd" + std::to_string(i)),
                                 OrvaneTesting::handlerBinary("$VER: Cmd" + std::to_string(i) + " 1.0"));
        OrvaneTesting::writeFile(system / "Libs" / ("extra" + std::to_string(i) + ".library"),
                                 OrvaneTesting::pseudoRandomBytes(20'000, uint32_t(i)));
    }
}

} // namespace

// One counter per stage, "NN name" in milliseconds (mean over the iterations), "00 setup" for what
// comes before the first stage and "99" for what follows the last (the staging folder removed). A
// stage runs from its log line to the next stage's (or to "Full build complete"), so it includes
// the flush after the step. With the argument 1 the assets folder holds a system tree to overlay.
static void EngineStandInEmulatorBuildStages(benchmark::State& state) {
    const std::string stagePrefix = "==> [native-engine] stage: ";
    std::map<std::string, double> totals;
    std::optional<OrvaneTesting::TempDir> kept; // removed outside the timed part
    for (auto _ : state) {
        state.PauseTiming();
        kept.reset();
        const auto& dir = kept.emplace();
        NativeCoreTestSupport::ScopedTemporaryDirectory tmp(dir / "tmp");
        const BuildSettings settings = EngineTestSupport::fullSettings(dir.path(), TargetPlatform::emulator);
        OrvaneTesting::writeStandInSet(dir / "adf", OrvaneTesting::standIn32Set());
        if (state.range(0) == 1)
            writeAssetsSystem(settings.assetsRootPath);
        auto steps = EngineTestSupport::builtRows();
        std::string current = "00 setup";
        Clock::time_point since;
        const auto log = [&](const std::string& line) {
            const bool stage = line.starts_with(stagePrefix);
            if (!stage && line.find("Full build complete") == std::string::npos)
                return;
            const auto now = Clock::now();
            totals[current] += seconds(now - since) * 1000;
            since = now;
            if (stage) {
                // "k/n name" -> "kk name", so the counters sort in build order.
                const std::string rest = line.substr(stagePrefix.size());
                const std::string k = rest.substr(0, rest.find('/'));
                current = (k.size() < 2 ? "0" : "") + k + " " + rest.substr(rest.find(' ') + 1);
            }
        };
        FullEmulatorBuildEngine engine([](const std::vector<std::string>&) {});
        state.ResumeTiming();
        since = Clock::now();
        engine.build(settings, log, {}, std::move(steps));
        totals["99 staging folder removed"] += seconds(Clock::now() - since) * 1000;
    }
    for (const auto& [name, ms] : totals)
        state.counters[name] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}
BENCHMARK(EngineStandInEmulatorBuildStages)
    ->ArgName("assets")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

namespace {

// The stand-in 3.2 set and three more disks, every disk filled to about 85 % with files of
// text-like and incompressible bytes, as real install floppies are nearly full.
struct TwelveFloppies {
    OrvaneTesting::TempDir dir;
    fs::path adfs = dir / "adf";
    BuildSettings settings;
    std::vector<fs::path> order;

    TwelveFloppies() {
        auto set = OrvaneTesting::standIn32Set();
        set.push_back({"Classes3.2.adf", "Classes3.2", {}});
        set.push_back({"Storage3.2.adf", "Storage3.2", {}});
        set.push_back({"Fonts3.2.adf", "Fonts3.2", {}});
        uint32_t seed = 1;
        for (auto& disk : set) {
            const std::string drawer = "Storage/Fill-" + disk.volumeName + "/";
            for (int i = 0; i < 36; ++i, ++seed) {
                VadozIrezEve::Bytes bytes;
                if (i % 3 == 0) {
                    bytes = OrvaneTesting::pseudoRandomBytes(19'000, seed);
                } else {
                    const std::string line = "stand-in catalog line " + std::to_string(seed) + "\n";
                    while (bytes.size() < 19'000)
                        bytes.insert(bytes.end(), line.begin(), line.end());
                }
                disk.files.push_back({drawer + "file" + std::to_string(i), std::move(bytes)});
            }
        }
        OrvaneTesting::writeStandInSet(adfs, set);
        settings = EngineTestSupport::fullSettings(dir.path(), TargetPlatform::emulator);
        // Every kind of disk the folder holds is staged: the German locale and the glow icons too.
        settings.localesCSV = "deutsch";
        settings.iconSet = "glowicons";
        order = ExtractionPlanBuilder::build(adfs, settings, false).extractionOrder();
    }
};

TwelveFloppies& twelveFloppies() {
    static TwelveFloppies shared;
    return shared;
}

} // namespace

static void EngineOSStagingTwelveFloppies(benchmark::State& state) {
    auto& set = twelveFloppies();
    if (set.order.size() != 12) {
        std::string names;
        for (const auto& disk : set.order)
            names += " " + disk.filename().string();
        state.SkipWithError(
            ("the plan stages " + std::to_string(set.order.size()) + " disks:" + names).c_str());
        return;
    }
    const auto step = FullBuildSteps::makeOSInstallStagingStep();
    for (auto _ : state) {
        state.PauseTiming();
        NativeCoreTestSupport::ScopedTemporaryDirectory tmp(set.dir / "tmp");
        FullBuildContext context(set.settings, [](const std::string&) {});
        context.effectiveADFDir = set.adfs;
        state.ResumeTiming();
        step->run(context);
        state.PauseTiming();
        context.removeStage();
        state.ResumeTiming();
    }
}
BENCHMARK(EngineOSStagingTwelveFloppies)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: unadf extracting the same twelve disks, in the same order, over one folder.
static void EngineOSStagingPeerUnadf(benchmark::State& state) {
    auto& set = twelveFloppies();
    const fs::path out = set.dir / "peer";
    std::string script = "true";
    for (const auto& disk : set.order)
        script += " && unadf '" + disk.string() + "' -d '" + out.string() + "' > /dev/null";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        if (OrvaneTesting::runShell(script, {{"unadf", "unadf"}}).exitCode != 0)
            state.SkipWithError("unadf failed");
    }
}
BENCHMARK(EngineOSStagingPeerUnadf)->Unit(benchmark::kMillisecond)->UseRealTime();
