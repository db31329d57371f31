// "Save Card as Image" through its window model, on both kinds of source: the whole of a mostly
// empty 16 GiB loop card against `dd bs=4M conv=sparse,fsync` reading the same device in the same
// run (both end with the saved file on storage),
// and the PFS3 partition of the same card served by the fleet's fake agent a quarter full, where
// what counts is the bytes asked of the agent against the partition's used blocks and the
// metadata staged when the disk is opened.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "Orvane/core/cardread/CardExportModel.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/fleet/FakeAgent.hpp"

using namespace Orvane;
namespace fs = std::filesystem;
using Choice = CardExportModel::Choice;

namespace {

constexpr int64_t exportCardBytes = int64_t(16) << 30;
constexpr uint32_t exportFatStart = 2048, exportFatSectors = 524288, exportRdbStart = 526336;
constexpr uint32_t exportWorkCylinders = 1024; // DH1, the partition saved over the network: 504 MiB

void exportBenchApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "orvane_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

template <typename Done> void exportBenchSpin(Done done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

struct AnsweringPanel : FileDialogs {
    fs::path answer;
    void showOpenPanel(const OpenPanelRequest&, PanelCompletion done) override { done(std::nullopt); }
    void showSavePanel(const SavePanelRequest&, PanelCompletion done) override { done(answer); }
};

struct ExportCard {
    fs::path image;
    int64_t workTotalBytes = 0; // DH1's size and used blocks, as its volume reports them
    int64_t workUsedBytes = 0;
    int dataFiles = 0; // "Data0"... on DH1, file i holding pseudoRandomBytes(1 MiB, 100 + i)
};

// The card once per run: an MBR with a 256 MiB FAT32 boot slot and an Amiga slot holding DH0 (FFS,
// 200 MiB, a few files), DH1 (PFS3, 504 MiB, filled to a quarter with 1 MiB files) and DH2 (PFS3,
// the rest, empty).
const ExportCard& exportCard() {
    static OrvaneTesting::TempDir dir;
    static const ExportCard card = [] {
        using namespace DiskKit;
        ExportCard made{dir / "card.img"};
        PartitionSpec dh0{"DH0", KnownDosType::dos3, 400, true, 0};
        PartitionSpec dh1{"DH1", KnownDosType::pfs3, exportWorkCylinders};
        PartitionSpec dh2{"DH2", KnownDosType::pfs3, 0};
        DiskBuilder::build(
            made.image, exportCardBytes,
            DiskLayout::mbrPlusRDB(exportFatStart, exportFatSectors, exportRdbStart, {dh0, dh1, dh2}));
        auto device = BlockDevice::open(made.image);
        FAT32Formatter::format(device, int64_t(exportFatStart) * 512, int64_t(exportFatSectors) * 512, "BOOT",
                               std::chrono::system_clock::now());
        const auto rdb = DiskImage::open(made.image).rdb();
        FFSFormatter::format(*device, exportRdbStart, FFSPartition::from(rdb.partitionBlocks[0]),
                             {"System", std::chrono::system_clock::now()});
        PFS3Formatter::format(device, exportRdbStart, rdb.partitionBlocks[1], rdb, {"Work", {}});
        PFS3Formatter::format(device, exportRdbStart, rdb.partitionBlocks[2], rdb, {"More", {}});
        device.reset();

        {
            auto system = openAmigaVolume(made.image, "DH0", std::nullopt, false);
            for (int i = 0; i < 20; ++i)
                system->writeFile("File" + std::to_string(i), OrvaneTesting::pseudoRandomBytes(64 << 10, i),
                                  {});
            system->flush();
        }
        auto work = openAmigaVolume(made.image, "DH1", std::nullopt, false);
        work->setBatchingWrites(true);
        const auto empty = work->volumeInfo();
        int64_t used = empty.totalBytes - empty.freeBytes;
        for (int i = 0; used < empty.totalBytes / 4; ++i) {
            work->writeFile("Data" + std::to_string(i), OrvaneTesting::pseudoRandomBytes(1 << 20, 100 + i),
                            {});
            used += 1 << 20;
            made.dataFiles = i + 1;
        }
        work->flush();
        const auto info = work->volumeInfo();
        made.workTotalBytes = info.totalBytes;
        made.workUsedBytes = info.totalBytes - info.freeBytes;
        return made;
    }();
    return card;
}

// A 16 GiB card as one that has been in use: 4 MiB of data every 64 MiB from end to end (1 GiB
// in all), holes between, so that reading it goes to storage all along instead of mostly
// through holes at its end. Made once per run.
const fs::path& spreadCard() {
    static OrvaneTesting::TempDir dir;
    static const fs::path image = [] {
        const fs::path path = dir / "spread.img";
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, exportCardBytes) != 0)
            throw std::runtime_error("cannot make " + path.string());
        DiskKit::Bytes chunk = OrvaneTesting::pseudoRandomBytes(4 << 20, 7);
        for (int64_t at = 0; at < exportCardBytes; at += int64_t(64) << 20) {
            std::memcpy(chunk.data(), &at, sizeof at);
            if (::pwrite(fd, chunk.data(), chunk.size(), at) != ssize_t(chunk.size()))
                throw std::runtime_error("cannot write " + path.string());
        }
        ::fsync(fd);
        ::close(fd);
        return path;
    }();
    return image;
}

// Drops the cached pages of a file or block device, so that each side reads the card afresh.
void dropCachedPages(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::ioctl(fd, BLKFLSBUF, 0) != 0)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// A cold start for the next side: everything written so far on storage, then the whole page cache
// dropped (`echo 3 > /proc/sys/vm/drop_caches`); where that is not allowed, the pages of the card
// and its device alone. Pages still dirty when dropped stay behind, so a card just made would
// otherwise be read partly from memory.
bool coldCache(const std::vector<fs::path>& paths) {
    ::sync();
    if (FILE* drop = std::fopen("/proc/sys/vm/drop_caches", "w")) {
        const bool dropped = std::fputs("3\n", drop) >= 0;
        if (std::fclose(drop) == 0 && dropped)
            return true;
    }
    for (const auto& path : paths)
        dropCachedPages(path);
    return false;
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The window's model with an answering save panel.
struct ExportWindow {
    BuildActivityState activity;
    std::shared_ptr<AnsweringPanel> panel = std::make_shared<AnsweringPanel>();
    std::unique_ptr<CardExportModel> model;

    explicit ExportWindow(DiskHelperClient& noHelper) {
        exportBenchApplication();
        DeviceAccessEnvironment environment;
        environment.helper = &noHelper;
        environment.policy.admitLoopDevices = true;
        CardExportModel::Services services;
        services.openDevice = [environment](const Disk& disk) {
            return DeviceAccess::openRawDevice(disk, false, environment);
        };
        services.activity = &activity;
        services.dialogs = panel;
        model = std::make_unique<CardExportModel>(services);
    }
    // Empty when it opened, else why not.
    std::optional<std::string> open(const PickedDiskSource& source) {
        model->setPicked(source);
        model->open();
        exportBenchSpin([&] { return !model->opening(); });
        return model->opened() ? std::nullopt : std::optional(model->error().value_or("not opened"));
    }
    std::optional<std::string> save(const Choice& choice, const fs::path& to) {
        model->setChoice(choice);
        panel->answer = to;
        model->save();
        exportBenchSpin([&] { return !model->isSaving(); });
        return model->error();
    }
};

int64_t rawReadBytes(const OrvaneTesting::FakeAgent& agent) {
    int64_t asked = 0;
    for (const auto& request : agent.requests(22)) { // RAWREAD: offset at 8, length at 16
        const auto& p = request.payload;
        asked += int64_t(p[16]) << 24 | int64_t(p[17]) << 16 | int64_t(p[18]) << 8 | p[19];
    }
    return asked;
}

// Whether DH1 in the saved single-partition file holds every data file of the card.
bool sameDataFiles(const ExportCard& card, const fs::path& saved) {
    auto volume = DiskKit::openAmigaVolume(saved, "DH1", std::nullopt, true);
    for (int i = 0; i < card.dataFiles; ++i)
        if (volume->readFile("Data" + std::to_string(i)) !=
            OrvaneTesting::pseudoRandomBytes(1 << 20, 100 + i))
            return false;
    return true;
}

// "Whole card" of a card on a loop device, and dd over the same device; both read every byte,
// each from a cold cache, and both sync the saved file before they end (the save does, so dd is
// asked to as well). Root only (loop devices).
void saveWholeVsDd(benchmark::State& state, const fs::path& cardImage) {
    if (const auto whyNot = OrvaneTesting::LoopDevice::unavailableReason()) {
        state.SkipWithError(whyNot->c_str());
        return;
    }
    OrvaneTesting::TempDir out;
    OrvaneTesting::LoopDevice loop(cardImage);
    DiskHelperClient noHelper{(out / "no-helper.sock").string()};
    ExportWindow window(noHelper);
    if (const auto failed = window.open(AppCoreTestSupport::listedCard(loop))) {
        state.SkipWithError(failed->c_str());
        return;
    }
    // Each side reads from a cold cache; the sides take turns at going first.
    double ours = 0, dd = 0;
    bool ddFirst = true;
    bool wholeCacheDropped = true;
    const auto cold = [&] { wholeCacheDropped = coldCache({loop.node(), cardImage}) && wholeCacheDropped; };
    for (auto _ : state) {
        const fs::path ddOut = out / "dd.img", oursOut = out / "whole.img";
        auto runDd = [&] {
            cold();
            dd += secondsOf([&] {
                const auto run =
                    OrvaneTesting::runTool({"dd", "if=" + loop.node().string(), "of=" + ddOut.string(),
                                            "bs=4M", "conv=sparse,fsync", "status=none"},
                                           "coreutils", 600);
                if (run.exitCode != 0)
                    state.SkipWithError(("dd failed: " + run.err).c_str());
            });
        };
        std::optional<std::string> failed;
        auto runOurs = [&] {
            cold();
            ours += secondsOf([&] { failed = window.save(Choice::whole(), oursOut); });
        };
        if (ddFirst) {
            runDd();
            runOurs();
        } else {
            runOurs();
            runDd();
        }
        ddFirst = !ddFirst;
        if (failed) {
            state.SkipWithError(failed->c_str());
            break;
        }
        state.counters["ddAllocatedMiB"] = double(OrvaneTesting::allocatedBytes(ddOut)) / (1 << 20);
        state.counters["oursAllocatedMiB"] = double(OrvaneTesting::allocatedBytes(oursOut)) / (1 << 20);
        fs::remove(ddOut);
        fs::remove(oursOut);
    }
    const double runs = double(state.iterations());
    state.counters["ours_s"] = ours / runs;
    state.counters["dd_s"] = dd / runs;
    state.counters["oursOverDd"] = dd > 0 ? ours / dd : 0;
    state.counters["wholeCacheDropped"] = wholeCacheDropped ? 1 : 0;
}

} // namespace

// The kit-like card: its data in the first GiB, holes after it.
static void CardSaveWholeVsDd16GiB(benchmark::State& state) {
    saveWholeVsDd(state, exportCard().image);
}
BENCHMARK(CardSaveWholeVsDd16GiB)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// A card with data spread from end to end.
static void CardSaveWholeVsDd16GiBSpread(benchmark::State& state) {
    saveWholeVsDd(state, spreadCard());
}
BENCHMARK(CardSaveWholeVsDd16GiBSpread)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// "Only DH1" of the same card on a networked Amiga (the fake agent on loopback): the bytes asked
// of the agent while opening (the staged metadata) and saving, against DH1's used blocks plus the
// staged metadata.
static void CardSaveNetworkQuarterFullPfs3(benchmark::State& state) {
    const ExportCard& card = exportCard();
    OrvaneTesting::TempDir out;
    OrvaneTesting::FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, card.image);
    const FleetKit::FleetEndpoint endpoint{
        DiskKit::Uuid::random(), "A1200", FleetKitTests::clientOf(agent), {}};
    const auto disk = NetworkDisk::make({"scsi.device", 0, 0, 512, exportCardBytes / 512}, {}, endpoint);
    DiskHelperClient noHelper{(out / "no-helper.sock").string()};
    ExportWindow window(noHelper);
    int64_t staged = 0, saved = 0;
    for (auto _ : state) {
        window.model->reset();
        agent.clearRequests();
        if (const auto failed = window.open(*disk)) {
            state.SkipWithError(failed->c_str());
            break;
        }
        staged = rawReadBytes(agent);
        agent.clearRequests();
        const int64_t slice = window.model->opened()->amigaDisks.at(0).sliceStartLBA;
        if (const auto failed = window.save(Choice::drive(slice, "DH1"), out / "DH1.hdf")) {
            state.SkipWithError(failed->c_str());
            break;
        }
        saved = rawReadBytes(agent);
        state.PauseTiming();
        const bool same = sameDataFiles(card, out / "DH1.hdf");
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the saved partition does not hold the card's files");
            break;
        }
        fs::remove(out / "DH1.hdf");
    }
    window.model->reset();
    state.counters["sizeMiB"] = double(card.workTotalBytes) / (1 << 20);
    state.counters["usedMiB"] = double(card.workUsedBytes) / (1 << 20);
    state.counters["filesMiB"] = card.dataFiles;
    state.counters["stagedMiB"] = double(staged) / (1 << 20);
    state.counters["savedMiB"] = double(saved) / (1 << 20);
    state.counters["askedOverNeeded"] = double(staged + saved) / double(card.workUsedBytes + staged);
}
BENCHMARK(CardSaveNetworkQuarterFullPfs3)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
