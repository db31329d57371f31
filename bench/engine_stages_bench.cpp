// The full emulator build on stand-in install disks: the time of every stage of a whole build
// (rows not built yet left out, as the engine's end-to-end test runs it), and the OS staging step
// on twelve stand-in floppies against unadf extracting the same floppies.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <set>

#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/system/ExtractionPlanBuilder.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"

namespace fs = std::filesystem;
using namespace BuildKit;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The processor time, user and system, of the finished child processes so far, in milliseconds:
// the peers and the program run as children, so the benchmark's own CPU column leaves them out.
double childCPUMilliseconds() {
    struct rusage use {};
    ::getrusage(RUSAGE_CHILDREN, &use);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(use.ru_utime) + ms(use.ru_stime);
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

// The blocks a file of `bytes` takes on an FFS floppy: its header, its data blocks and the
// extension blocks that list data blocks beyond the header's 72.
int64_t ffsFileBlocks(size_t bytes) {
    const int64_t data = int64_t((bytes + 511) / 512);
    return 1 + data + (data > 72 ? (data - 72 + 71) / 72 : 0);
}

// The blocks the files of `disk` take, with a block for each drawer on their way.
int64_t standInBlocks(const OrvaneTesting::StandInAdf& disk) {
    std::set<std::string> drawers;
    int64_t blocks = 0;
    for (const auto& file : disk.files) {
        blocks += ffsFileBlocks(file.data.size());
        for (size_t slash = file.path.find('/'); slash != std::string::npos;
             slash = file.path.find('/', slash + 1))
            drawers.insert(file.path.substr(0, slash));
    }
    return blocks + int64_t(drawers.size());
}

// The stand-in 3.2 set and three more disks, every disk filled to `fillPercent` of its blocks with
// files of text-like and incompressible bytes, as real install floppies are nearly full.
struct TwelveFloppies {
    OrvaneTesting::TempDir dir;
    fs::path adfs = dir / "adf";
    BuildSettings settings;
    std::vector<fs::path> order;

    explicit TwelveFloppies(int fillPercent) {
        // A DD floppy's 1,760 blocks less the boot blocks, the root and its bitmap.
        constexpr int64_t diskBlocks = 1760 - 4;
        auto set = OrvaneTesting::standIn32Set();
        set.push_back({"Classes3.2.adf", "Classes3.2", {}});
        set.push_back({"Storage3.2.adf", "Storage3.2", {}});
        set.push_back({"Fonts3.2.adf", "Fonts3.2", {}});
        uint32_t seed = 1;
        for (auto& disk : set) {
            const std::string drawer = "Storage/Fill-" + disk.volumeName + "/";
            int64_t room = diskBlocks * fillPercent / 100 - standInBlocks(disk) - 2; // the two drawers
            for (int i = 0; room > 1; ++i, ++seed) {
                const size_t size = std::min<size_t>(19'000, size_t(room - 1) * 512);
                DiskKit::Bytes bytes;
                if (i % 3 == 0) {
                    bytes = OrvaneTesting::pseudoRandomBytes(size, seed);
                } else {
                    const std::string line = "stand-in catalog line " + std::to_string(seed) + "\n";
                    while (bytes.size() < size)
                        bytes.insert(bytes.end(), line.begin(), line.end());
                    bytes.resize(size);
                }
                room -= ffsFileBlocks(bytes.size());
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
    static TwelveFloppies shared(85);
    return shared;
}

// As full as real install floppies get.
TwelveFloppies& twelveFullFloppies() {
    static TwelveFloppies shared(95);
    return shared;
}

// A transfer folder of `megabytes` files of 1 MB each, ten to a drawer, made once per size.
fs::path transferFolder(int megabytes) {
    static OrvaneTesting::TempDir dir;
    const fs::path folder = dir / ("transfer-" + std::to_string(megabytes));
    if (!fs::exists(folder))
        for (int i = 0; i < megabytes; ++i)
            OrvaneTesting::writeFile(folder / ("drawer" + std::to_string(i / 10)) /
                                         ("file" + std::to_string(i)),
                                     OrvaneTesting::pseudoRandomBytes(1 << 20, uint32_t(i)));
    return folder;
}

// Skips the row when the plan does not stage all twelve disks.
bool stagesAllTwelve(benchmark::State& state, const TwelveFloppies& set) {
    if (set.order.size() == 12)
        return true;
    std::string names;
    for (const auto& disk : set.order)
        names += " " + disk.filename().string();
    state.SkipWithError(("the plan stages " + std::to_string(set.order.size()) + " disks:" + names).c_str());
    return false;
}

} // namespace

static void EngineOSStagingTwelveFloppies(benchmark::State& state) {
    auto& set = twelveFloppies();
    if (!stagesAllTwelve(state, set))
        return;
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

// The floor of the build below: what it must do at the least with the same disks, by the plainest
// tools. unadf unpacks every disk of the folder (the build unpacks them all) over one folder, cp
// copies that tree once more (the build's staging to its volume) and the transfer folder once
// (argument: its size in MB), truncate makes the image file
// of the build's size, and sync makes the copy and the image durable as the build's end does.
static void FullBuildFloorOnFullFloppies(benchmark::State& state) {
    auto& set = twelveFullFloppies();
    const fs::path unpacked = set.dir / "floor-unpacked";
    const fs::path copied = set.dir / "floor-copied";
    const fs::path image = set.dir / "floor.hdf";
    std::vector<fs::path> disks;
    for (const auto& entry : fs::directory_iterator(set.adfs))
        disks.push_back(entry.path());
    std::sort(disks.begin(), disks.end());
    std::string script = "true";
    for (const auto& disk : disks)
        script += " && unadf '" + disk.string() + "' -d '" + unpacked.string() + "' > /dev/null";
    script += " && cp -r '" + unpacked.string() + "' '" + copied.string() + "'";
    if (const int megabytes = int(state.range(0)); megabytes > 0)
        script +=
            " && cp -r '" + transferFolder(megabytes).string() + "' '" + (copied / "Transfer").string() + "'";
    script += " && truncate -s " + std::to_string(2LL << 30) + " '" + image.string() + "'";
    script += " && sync -f '" + copied.string() + "' '" + image.string() + "'";
    state.counters["disks"] = double(disks.size());
    const double cpuBefore = childCPUMilliseconds();
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& path : {unpacked, copied, image})
            fs::remove_all(path);
        fs::create_directories(unpacked);
        state.ResumeTiming();
        if (OrvaneTesting::runShell(script, {{"unadf", "unadf"}}).exitCode != 0)
            state.SkipWithError("the floor's tools failed");
    }
    state.counters["childCPUms"] = (childCPUMilliseconds() - cpuBefore) / double(state.iterations());
}
BENCHMARK(FullBuildFloorOnFullFloppies)
    ->ArgName("transferMB")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The twelve floppies' folder (with the stand-in set's second Modules disk, thirteen) built as a
// user builds them: `Orvane --build-profile` of a bootable UAE 3.2 image (2 GiB, FFS DH0 and DH1,
// German locale, glow icons, so every disk is unpacked; argument: a transfer folder of that many
// MB onto DH1), offline with the build's tools in its download
// cache, the program's start, its check before the build and its closing summary included. A first build of
// the same profile, untimed, sets up the fresh home as a user's first build does.
static void CommandLineFullBuildOnFullFloppies(benchmark::State& state) {
    auto& set = twelveFullFloppies();
    AppCoreTestSupport::IsolatedUser user;
    user.defaults->setBool("emu68.offlinePackageMode", true);
    OrvaneTesting::writeCachedBuildTools(EngineDownloadCache::directory());
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.partitions.totalImageGB = 2;
    c.system.selectedLocales = {"EN", "DE"};
    c.system.iconSet = IconSet::glowicons;
    if (const int megabytes = int(state.range(0)); megabytes > 0) {
        c.transfer.transferFolderURL = transferFolder(megabytes);
        c.transfer.transferTargetPartitionName = "DH1";
    }
    const fs::path profile = user.dir / "profile.json";
    OrvaneTesting::writeText(profile, BuildProfileFile("bench", c, {}).encoded());
    if (!user.defaults->synchronize()) {
        state.SkipWithError("cannot save the settings");
        return;
    }
    const fs::path image = user.dir / "out.hdf";
    const std::vector<std::string> command = {"env",
                                              "-u",
                                              "DISPLAY",
                                              "-u",
                                              "WAYLAND_DISPLAY",
                                              "ORVANE_LOOPBACK_ONLY=1",
                                              ORVANE_EXECUTABLE,
                                              "--build-profile",
                                              profile.string(),
                                              "--output",
                                              image.string(),
                                              "--adf-dir",
                                              set.adfs.string()};
    const auto first = OrvaneTesting::runTool(command, "orvane (build the Orvane target)", 1200);
    if (first.exitCode != 0) {
        state.SkipWithError(("the build ended with status " + std::to_string(first.exitCode) + ": " +
                             first.out.substr(first.out.size() > 2000 ? first.out.size() - 2000 : 0))
                                .c_str());
        return;
    }
    const double cpuBefore = childCPUMilliseconds();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(image);
        state.ResumeTiming();
        if (OrvaneTesting::runTool(command, "orvane (build the Orvane target)", 1200).exitCode != 0)
            state.SkipWithError("the build failed");
    }
    state.counters["childCPUms"] = (childCPUMilliseconds() - cpuBefore) / double(state.iterations());
}
BENCHMARK(CommandLineFullBuildOnFullFloppies)
    ->ArgName("transferMB")
    ->Arg(0)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
