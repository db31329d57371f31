// The WHDLoad games row on a collection of 2,000 stand-in items (1,000 LHA archives of five files
// and 1,000 game drawers of a slave and four files) against the disk kit doing the bare work: each
// archive extracted on the host, then the whole tree copied with copyFromHost into the same kind of
// volume (the PFS3 work partition of a fresh image). The row's extra work is its estimate (each
// archive's member list read once), the clean copy of each tree and the iGame games list.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "buildkit/engine/FullBuildContext.hpp"
#include "buildkit/steps/software/WHDGamesStep.hpp"
#include "buildkit/tests/EngineTestSupport.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "testing/StandInArchives.hpp"

namespace fs = std::filesystem;
using namespace BuildKit;
using Clock = std::chrono::steady_clock;

namespace {

DiskKit::Bytes benchSlave(const std::string& name) {
    DiskKit::Bytes bytes(80, 0);
    DiskKit::writeBE32(bytes, 0x000003F3, 0);
    DiskKit::writeBE16(bytes, 17, 44);
    DiskKit::writeBE16(bytes, 48, 68);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    return bytes;
}

// Five files of a game: its slave and four data files of 1-12 KiB, a third of them incompressible.
OrvaneTesting::FileMap gameFiles(const std::string& name, uint32_t seed) {
    OrvaneTesting::FileMap files{{name + "/" + name + ".slave", benchSlave(name)}};
    for (uint32_t i = 0; i < 4; ++i) {
        const size_t size = 1024 + (seed * 7919 + i * 104729) % (11 * 1024);
        DiskKit::Bytes bytes = i % 3 == 0 ? OrvaneTesting::pseudoRandomBytes(size, seed * 4 + i)
                                          : DiskKit::Bytes(size, uint8_t('a' + i));
        files.push_back({name + "/disk." + std::to_string(i), std::move(bytes)});
    }
    return files;
}

struct GamesCollection {
    OrvaneTesting::TempDir dir;
    fs::path games = dir / "games";
    std::vector<fs::path> archives;

    GamesCollection() {
        for (uint32_t n = 0; n < 1000; ++n) {
            const std::string folder = "Set" + std::to_string(n / 100);
            const std::string archiveName = "Arc" + std::to_string(n);
            archives.push_back(games / folder / (archiveName + ".lha"));
            OrvaneTesting::writeLha(archives.back(), gameFiles(archiveName, n));
            OrvaneTesting::writeTree(games / folder, gameFiles("Drw" + std::to_string(n), n + 5000));
        }
    }
};

GamesCollection& collection() {
    static GamesCollection shared;
    return shared;
}

BuildSettings gamesSettings(const fs::path& dir) {
    BuildSettings settings = EngineTestSupport::fullSettings(dir, TargetPlatform::emulator);
    settings.whdGamesDirPath = collection().games.string();
    return settings;
}

} // namespace

// The row itself: estimate, space check, every item, icon and iGame files.
static void WHDGamesRow2000Items(benchmark::State& state) {
    auto& games = collection();
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneTesting::TempDir dir;
        NativeCoreTestSupport::ScopedTemporaryDirectory tmp(dir / "tmp");
        std::vector<std::string> lines;
        auto context = EngineTestSupport::formattedContext(
            gamesSettings(dir.path()), [&lines](const std::string& line) { lines.push_back(line); });
        context->fs().makeDirectory(context->bootPart, "Programs/iGame");
        state.ResumeTiming();
        FullBuildSteps::makeWHDGamesStep()->run(*context);
        context->sessions.flushAll();
        state.PauseTiming();
        // A row that gave up early would look fast: only a complete install is a figure.
        if (std::find(lines.begin(), lines.end(), "==> WHDLoad games: all 2000 item(s) installed") ==
            lines.end())
            state.SkipWithError("the row did not install every item");
        context->removeStage();
        context.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = double(games.archives.size() * 2);
}
BENCHMARK(WHDGamesRow2000Items)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The kit alone: the same archives extracted on the host and copied in, then each drawer copied in.
static void WHDGamesKitExtractAndCopy2000Items(benchmark::State& state) {
    auto& games = collection();
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneTesting::TempDir dir;
        NativeCoreTestSupport::ScopedTemporaryDirectory tmp(dir / "tmp");
        auto context =
            EngineTestSupport::formattedContext(gamesSettings(dir.path()), [](const std::string&) {});
        const fs::path tree = dir / "tree";
        state.ResumeTiming();
        for (const auto& archive : games.archives)
            DiskKit::LHAArchive(archive).extract(tree / archive.parent_path().filename(),
                                                 DiskKit::LHAArchive::Durability::scratch);
        auto& volume = context->sessions.session("DH1");
        volume.copyFromHost(tree, "WHDGames", false);
        for (const auto& set : fs::directory_iterator(games.games))
            for (const auto& drawer : fs::directory_iterator(set.path()))
                if (drawer.is_directory())
                    volume.copyFromHost(drawer.path(),
                                        "WHDGames/" + set.path().filename().string() + "/" +
                                            drawer.path().filename().string(),
                                        false);
        context->sessions.flushAll();
        state.PauseTiming();
        context->removeStage();
        context.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(WHDGamesKitExtractAndCopy2000Items)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
