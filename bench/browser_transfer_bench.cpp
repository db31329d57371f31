// The file manager's copies against the kit's own tree copies of the same files: 5,000 small
// files in 50 folders from a host folder into an FFS partition of a sparse image and back, and
// into PFS3, each through the window model's copy of a pane's selection.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "bench/BenchTrees.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/PartitionSpec.hpp"

using namespace Orvane;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t cylinders = 1040; // 512 MiB partitions

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "orvane_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A fresh sparse RDB image with one partition of `dosType`, formatted.
fs::path freshImage(const OrvaneTesting::TempDir& dir, uint32_t dosType) {
    const fs::path image = dir / "disk.hdf";
    fs::remove(image);
    DiskKit::DiskBuilder::build(
        image, int64_t(16 * 63 * 512) * (cylinders + 2),
        DiskKit::DiskLayout::pureRDB({OrvaneTesting::partitionSpec("DH0", dosType, 0)}));
    auto device = DiskKit::BlockDevice::open(image);
    const auto rdb = DiskKit::RigidDiskBlock::scan(*device, 0);
    const auto& partition = rdb.partitionBlocks.at(0);
    if (DiskKit::KnownDosType::isPFS3(dosType))
        DiskKit::PFS3Formatter::format(device, 0, partition, rdb, {"Bench", {}});
    else
        DiskKit::FFSFormatter::format(*device, 0, DiskKit::FFSPartition::from(partition),
                                      {"Bench", std::chrono::system_clock::now()});
    return image;
}

class NoDisks : public BrowserDeviceAccess {
public:
    std::unique_ptr<DiskKit::FileDescriptor> openRawDevice(const Disk&, bool) override {
        throw BrowserError::deviceAccessDenied();
    }
    void unmountDisk(const std::string&, bool) override {}
    void mountDisk(const std::string&) override {}
};

// Runs the event loop until `done`.
template <typename Done> void spin(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// A window with the host folder in the left pane and the image's partition in the right one.
struct Window {
    BuildActivityState activity;
    DiskBrowserModel model{std::make_shared<NoDisks>(), activity};

    OpenSourcePtr open(const BrowserSourceDescriptor& descriptor) {
        std::optional<Outcome<OpenSourcePtr>> answer;
        model.openSource(descriptor, nullptr, false, [&](auto o) { answer = std::move(o); });
        spin([&] { return answer.has_value(); });
        return answer->value();
    }
    void show(DiskBrowserPaneModel& pane, const OpenSourcePtr& source) {
        bool done = false;
        pane.show(source, std::nullopt, [&](std::exception_ptr) { done = true; });
        spin([&] { return done; });
    }
    // Copies everything the `from` pane lists into the `to` pane and waits for the run's end.
    void copyAll(DiskBrowserPaneModel& from, DiskBrowserPaneModel& to) {
        std::set<std::string> all;
        for (const auto& e : from.entries())
            all.insert(e.name);
        from.setSelection(all);
        model.copySelection(from, to);
        spin([&] { return !model.hasActiveTransfer(); });
        if (model.lastError())
            throw std::runtime_error(*model.lastError());
    }
    // A window with `from` in the left pane and `to` in the right one.
    void showBoth(const BrowserSourceDescriptor& from, const BrowserSourceDescriptor& to) {
        show(model.leftPane(), open(from));
        show(model.rightPane(), open(to));
    }
    void closeAll() {
        model.closeAllSources();
        spin([&] { return activity.browserOpenKeys().empty(); });
    }
};

} // namespace

// The kit alone: the tree copied in with copyFromHost and flushed, then out with extractToHost.
static void KitCopyInAndOut5000FilesFFS(benchmark::State& state) {
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path image = freshImage(dir, DiskKit::KnownDosType::dos3);
        fs::remove_all(dir / "back");
        state.ResumeTiming();
        auto volume = DiskKit::openAmigaVolume(image, "DH0", 0, false);
        for (const auto& folder : fs::directory_iterator(w.source))
            volume->copyFromHost(folder.path(), folder.path().filename().string(), false);
        volume->flush();
        volume->extractToHost("", dir / "back");
    }
    state.SetBytesProcessed(state.iterations() * w.bytes * 2);
}
BENCHMARK(KitCopyInAndOut5000FilesFFS)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host pane's 50 folders copied by the file manager into a fresh partition of `dosType`, and
// with `andBack` copied out again into another host folder.
void browserCopies(benchmark::State& state, uint32_t dosType, bool andBack) {
    application();
    auto& w = BenchTrees::smallFilesWorkload();
    OrvaneTesting::TempDir dir;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path image = freshImage(dir, dosType);
        fs::remove_all(dir / "back");
        fs::create_directories(dir / "back");
        Window window;
        window.showBoth(BrowserSourceDescriptor{BrowserSourceDescriptor::HostFolder{w.source}},
                        BrowserSourceDescriptor{BrowserSourceDescriptor::Image{image}});
        auto back = window.open(BrowserSourceDescriptor{BrowserSourceDescriptor::HostFolder{dir / "back"}});
        state.ResumeTiming();
        window.copyAll(window.model.leftPane(), window.model.rightPane());
        if (andBack) {
            window.show(window.model.leftPane(), back);
            window.copyAll(window.model.rightPane(), window.model.leftPane());
        }
        state.PauseTiming();
        window.closeAll();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * w.bytes * (andBack ? 2 : 1));
}

// The kit's workload above through the file manager.
static void BrowserCopyInAndOut5000FilesFFS(benchmark::State& state) {
    browserCopies(state, DiskKit::KnownDosType::dos3, true);
}
BENCHMARK(BrowserCopyInAndOut5000FilesFFS)->Unit(benchmark::kMillisecond)->UseRealTime();

// Into PFS3 through the file manager (which batches the commits and flushes once).
static void BrowserCopyIn5000FilesPFS3(benchmark::State& state) {
    browserCopies(state, 0x50465303, false);
}
BENCHMARK(BrowserCopyIn5000FilesPFS3)->Unit(benchmark::kMillisecond)->UseRealTime();
