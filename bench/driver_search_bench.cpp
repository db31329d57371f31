#include <benchmark/benchmark.h>

#include "buildkit/steps/DriverDownloads.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;

// The file search of the driver steps over an unpacked archive far larger than any driver
// archive: 20,000 empty files in 400 folders two levels deep, the wanted name in capitals in the
// last folder. Against `find DIR -iname NAME` on the same tree.
namespace {

struct SearchTree {
    OrvaneTesting::TempDir dir;
    fs::path root = dir / "tree";
    SearchTree() {
        for (int top = 0; top < 20; ++top)
            for (int sub = 0; sub < 20; ++sub) {
                const fs::path folder =
                    root / ("Drawer" + std::to_string(top)) / ("Sub" + std::to_string(sub));
                fs::create_directories(folder);
                for (int i = 0; i < 50; ++i)
                    OrvaneTesting::writeText(folder / ("file" + std::to_string(i) + ".library"), "");
            }
        OrvaneTesting::writeText(root / "Drawer19/Sub19/VAMPIREGFX.CARD", "card");
    }
};

SearchTree& searchTree() {
    static SearchTree shared;
    return shared;
}

void DriverFindFile20kFiles(benchmark::State& state) {
    auto& tree = searchTree();
    for (auto _ : state) {
        const auto found = BuildKit::findFile(tree.root, "vampiregfx.card");
        if (!found)
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(DriverFindFile20kFiles)->Unit(benchmark::kMillisecond);

void DriverFindIname20kFiles(benchmark::State& state) {
    auto& tree = searchTree();
    for (auto _ : state) {
        const auto result =
            OrvaneTesting::runTool({"find", tree.root.string(), "-iname", "vampiregfx.card"}, "findutils");
        if (result.out.empty())
            state.SkipWithError("not found");
    }
}
BENCHMARK(DriverFindIname20kFiles)->Unit(benchmark::kMillisecond);

} // namespace
