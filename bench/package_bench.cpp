#include <benchmark/benchmark.h>

#include "buildkit/packages/PackageIndexBridge.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

namespace {

// 60 archives of about 200 MB in all, and an index with one entry per archive.
struct ArchiveFolder {
    OrvaneTesting::TempDir dir;
    AmigaPkg::PackageIndex index;
    int64_t bytes = 0;

    ArchiveFolder() {
        std::vector<PackageInstall> catalog;
        for (int i = 0; i < 60; ++i) {
            const std::string name = "Archive" + std::to_string(i) + ".lha";
            const auto data = OrvaneTesting::pseudoRandomBytes(size_t(200) * 1000 * 1000 / 60, uint32_t(i));
            OrvaneTesting::writeFile(dir / name, data);
            bytes += int64_t(data.size());
            PackageInstall entry;
            entry.id = "pkg" + std::to_string(i);
            entry.name = entry.id;
            entry.source = {PackageInstallSource::Aminet{"util/misc/" + name, std::nullopt, std::nullopt}};
            catalog.push_back(entry);
        }
        index = PackageIndexBridge::generateIndex(catalog, 1, "", std::nullopt);
    }
};

ArchiveFolder& archives() {
    static ArchiveFolder folder;
    return folder;
}

} // namespace

// Digests of every archive of the folder, as the index seeding step fills them.
static void PackageArchiveHashes60(benchmark::State& state) {
    auto& folder = archives();
    for (auto _ : state)
        benchmark::DoNotOptimize(PackageIndexBridge::populateArchiveHashes(folder.index, folder.dir.path()));
    state.SetBytesProcessed(state.iterations() * folder.bytes);
}
BENCHMARK(PackageArchiveHashes60)->Unit(benchmark::kMillisecond);

// The same files through sha256sum, the figure the line above is compared with.
static void PackageArchiveSha256sum60(benchmark::State& state) {
    auto& folder = archives();
    for (auto _ : state)
        OrvaneTesting::runShell("sha256sum '" + folder.dir.path().string() + "'/*.lha > /dev/null",
                                {{"sha256sum", "coreutils"}});
    state.SetBytesProcessed(state.iterations() * folder.bytes);
}
BENCHMARK(PackageArchiveSha256sum60)->Unit(benchmark::kMillisecond);
