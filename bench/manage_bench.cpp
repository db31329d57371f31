/*
 * Times the update of 50 installed packages in two ways: through ManageSoftwareModel with its
 * workers and event loop, and by direct calls of the package manager on one session. Both start
 * from a copy of the same prepared image, so the difference between them is the cost of the model.
 * ManageBenchWorld prepares the image, the archives and the signed index once. The model's results
 * arrive as Qt events, so manageBenchSettle has to run the event loop until its work is done.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>

#include "Orvane/core/browser/BrowserDeviceAccess.hpp"
#include "Orvane/core/manage/ManageSessionOpening.hpp"
#include "Orvane/core/manage/ManageSoftwareModel.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "amigapkg/signing/IndexSigning.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using AmigaPkg::PackageIndex;
namespace fs = std::filesystem;

namespace {

// Sets the number of packages built and is also the number of updates the model must offer before
// timing starts.
constexpr int manageBenchPackages = 50;

// QCoreApplication keeps references to argc and argv for its whole life, so they are static like
// the application itself, and there may be only one per process.
QCoreApplication& manageBenchApplication() {
    static int argc = 1;
    static char name[] = "orvane_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The benchmarks work on image files alone. Opening a raw device is refused with an error, and the
// mount calls do nothing.
class ManageBenchNoCards : public BrowserDeviceAccess {
public:
    std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Disk&, bool) override {
        throw BrowserError::deviceAccessDenied();
    }
    void unmountDisk(const std::string&, bool) override {}
    void mountDisk(const std::string&) override {}
};

// Fifty packages of 20 small files each, their archives in the package cache under their pins, all
// installed at version 1 on an image whose stored signed index offers version 2 of each.
struct ManageBenchWorld {
    // Declared first because the paths and the settings file below are built from it; being
    // destroyed last, it also outlives them.
    OrvaneTesting::TempDir dir;
    fs::path cache = dir / "PackageCache";
    fs::path support = dir / "support";
    fs::path installed = dir / "installed.hdf";
    fs::path work = dir / "work.hdf";
    std::vector<PackageIndex::Entry> newer;
    UserDefaults defaults{dir / "settings.json"};
    BuildActivityState activity;

    ManageBenchWorld() {
        namespace Ops = AmigaPkg::RecipeOps;
        fs::create_directories(cache);
        fs::create_directories(support);
        DiskKit::DiskBuilder::build(installed, 256ll << 20, DiskKit::DiskLayout::pureRDB({[] {
                                        auto p = OrvaneTesting::partitionSpec("DH0",
                                                                              DiskKit::KnownDosType::dos3, 0);
                                        p.isBootable = true;
                                        return p;
                                    }()}));
        {
            // The device is closed at the end of this block, before the session opens the same
            // image.
            auto device = DiskKit::BlockDevice::open(installed);
            const auto rdb = DiskKit::RigidDiskBlock::scan(*device, 0);
            DiskKit::FFSFormatter::format(*device, 0, DiskKit::FFSPartition::from(rdb.partitionBlocks.at(0)),
                                          {"Workbench", std::chrono::system_clock::now()});
        }
        // A single session takes all 50 installs of version 1.
        auto session = ManageSessionOpening::openImage(installed, "DH0", {{"DH0", "Workbench"}}, "1", {});
        PackageIndex index{1, "bench", 2, {}};
        for (int i = 0; i < manageBenchPackages; ++i) {
            const std::string id = "pkg" + std::to_string(i);
            PackageIndex::Entry entry;
            entry.id = id;
            entry.name = id;
            entry.category = "Bench";
            // Copies the folder named after the package out of the archive: pkg7/file0 ends up as
            // Programs/pkg7/file0. The archive paths written below have to begin with the same id.
            entry.recipe = AmigaPkg::PackageRecipe{1, {{Ops::CopyTree{id, "Programs/" + id}}}};
            // The order matters: one entry is reused for both versions, so after the loop it holds
            // version 2, and that is what goes into newer and the index.
            for (const std::string version : {"1", "2"}) {
                // Each file has 1,500 equal letters, a to t by file number, and the version digit
                // at its end. The two versions thus differ in content and in their hash.
                DiskKit::LHAWriter writer;
                for (int f = 0; f < 20; ++f)
                    writer.addFile(id + "/file" + std::to_string(f),
                                   DiskKit::amigaLatin1Bytes(std::string(1500, char('a' + f)) + version));
                const auto bytes = writer.finish();
                // HostInstall50OnOneSession builds this same name, id-version.lha, to find the
                // archive again.
                const fs::path archive = cache / (id + "-" + version + ".lha");
                OrvaneTesting::writeFile(archive, bytes);
                entry.version = version;
                // The hash is taken from the very bytes just written to the cache, so the cached
                // file matches its entry.
                entry.archive = PackageIndex::Archive{"http://127.0.0.1:9/" + archive.filename().string(),
                                                      {},
                                                      AmigaPkg::IndexSigning::sha256Hex(bytes),
                                                      std::nullopt};
                if (version == "1")
                    session->perform([&](BuildKit::HostPackageManager& m) { m.install(entry, archive, 1); });
            }
            newer.push_back(entry);
            index.packages.push_back(entry);
        }
        // Closes the image before freshCopy copies it.
        session.reset();
        // A new key pair for each run. The public half reaches the model through environment(), so
        // the index signed below can be checked against it.
        const auto keys = AmigaPkg::IndexSigning::generateKeyPair();
        publicKey = keys.publicKeyBase64;
        const std::string text = index.encoded();
        // The same bytes are written and signed; encoding the index a second time for either could
        // break the match.
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        OrvaneTesting::writeFile(support / "packages.json", bytes);
        OrvaneTesting::writeText(support / "packages.json.sig",
                                 AmigaPkg::IndexSigning::signatureBase64(bytes, keys.privateKeyBase64));
    }

    // The environment points at this object's activity and defaults, so the world must outlive
    // every model made from it. The directories are copied into their callbacks.
    ManageEnvironment environment() {
        ManageEnvironment env;
        env.activity = &activity;
        env.defaults = &defaults;
        env.devices = std::make_shared<ManageBenchNoCards>();
        env.supportDirectory = [s = support]() -> std::optional<fs::path> { return s; };
        env.packageCacheDirectory = [c = cache] { return c; };
        env.repository.publicKeyBase64 = publicKey;
        // Never delivers anything, so the index has to come from the support folder and the
        // archives from the cache, and no network time is measured.
        env.repoFetch = [](const std::string&) { return std::optional<std::vector<uint8_t>>(); };
        return env;
    }
    // Replaces the copy used by the round before, whose packages are already at version 2.
    void freshCopy() { fs::copy_file(installed, work, fs::copy_options::overwrite_existing); }

    std::string publicKey;
};

// Built at the first call. Both benchmarks make that call ahead of their loop, so the long
// preparation is not timed.
ManageBenchWorld& manageBenchWorld() {
    static ManageBenchWorld world;
    return world;
}

// Both counts fall only in events posted to this thread, so blocking until the next event
// misses none. (processEvents with a time limit drops WaitForMoreEvents and spins, taking a
// core from the workers, which an application's event loop never does.)
void manageBenchSettle(ManageSoftwareModel& model) {
    // Waits for closes as well as for operations: after close() the first count alone could
    // already be zero while the image is still open.
    while (model.runningOperations() > 0 || model.pendingCloses() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Update All over 50 packages whose archives are cached: each install through the model (its
// worker, the session's queue, the hops to the main thread) and the refresh after each.
static void ManageUpdateAll50Cached(benchmark::State& state) {
    manageBenchApplication();
    auto& world = manageBenchWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.freshCopy();
        ManageSoftwareModel model(world.environment());
        model.openImage(world.work);
        manageBenchSettle(model);
        // Makes sure that there is something to measure: with no updates on offer, updateAll would
        // finish at once and look fast.
        if (model.updateCount() != manageBenchPackages)
            state.SkipWithError("the image does not offer 50 updates");
        state.ResumeTiming();
        model.updateAll();
        manageBenchSettle(model);
        state.PauseTiming();
        if (model.lastError())
            state.SkipWithError(model.lastError()->c_str());
        // Closing must be finished before the next round overwrites the image. It is also done
        // while the clock stands, as the model's destructor runs after ResumeTiming.
        model.close();
        manageBenchSettle(model);
        state.ResumeTiming();
    }
}
// Wall time, because the installs run on a worker while this thread mostly waits for events.
BENCHMARK(ManageUpdateAll50Cached)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 50 installs as direct calls of the host package manager on one session.
static void HostInstall50OnOneSession(benchmark::State& state) {
    auto& world = manageBenchWorld();
    for (auto _ : state) {
        state.PauseTiming();
        world.freshCopy();
        // Opening the session stays outside the timed part, as opening the model does above.
        auto session = ManageSessionOpening::openImage(world.work, "DH0", {{"DH0", "Workbench"}}, "1", {});
        state.ResumeTiming();
        for (const auto& entry : world.newer)
            session->perform([&](BuildKit::HostPackageManager& m) {
                // newer holds the version 2 entries, so the archive's name must end in -2 to go
                // with them.
                m.install(entry, world.cache / (entry.id + "-2.lha"), 2);
            });
        state.PauseTiming();
        // Closes the image while the clock is stopped, and before the next round copies over it.
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(HostInstall50OnOneSession)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
