#include "Orvane/core/cardread/CardExportModel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/tests/cardread/CardReadTesting.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "VarnelKit/tests/FleetTestSupport.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace CardReadTesting;
using OrvaneTesting::spinUntil;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using Choice = CardExportModel::Choice;

namespace {

constexpr auto exportPatience = std::chrono::seconds(300);

struct RecordingDialogs : FileDialogs {
    std::vector<SavePanelRequest> saves;
    std::optional<fs::path> answer;
    void showOpenPanel(const OpenPanelRequest&, PanelCompletion done) override { done(std::nullopt); }
    void showSavePanel(const SavePanelRequest& request, PanelCompletion done) override {
        saves.push_back(request);
        done(answer);
    }
};

struct RecordingReveal : Reveal {
    std::vector<fs::path> files;
    void revealFile(const fs::path& file) override { files.push_back(file); }
    void revealFolder(const fs::path&) override {}
};

VadozIrezEve::Bytes bytesAt(const fs::path& file, int64_t offset, int64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    VadozIrezEve::Bytes out(size_t(length), 0);
    in.read(reinterpret_cast<char*>(out.data()), length);
    return out;
}

int64_t onDisk(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return int64_t(st.st_blocks) * 512;
}

// The export window's model over a real bench: a loop card, no disk helper, recording panels.
struct ExportBench {
    TempDir dir;
    fs::path cardImage = endToEndCard(dir.path());
    OrvaneTesting::LoopDevice loop{cardImage};
    DiskHelperClient noHelper{(dir.path() / "no-helper.sock").string()};
    BuildActivityState activity;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<RecordingReveal> reveal = std::make_shared<RecordingReveal>();
    std::unique_ptr<CardExportModel> model;

    ExportBench() {
        DeviceAccessEnvironment environment;
        environment.helper = &noHelper;
        environment.policy.admitLoopDevices = true;
        CardExportModel::Services services;
        services.openDevice = [environment](const Disk& disk) {
            return DeviceAccess::openRawDevice(disk, false, environment);
        };
        services.activity = &activity;
        services.dialogs = dialogs;
        services.reveal = reveal;
        services.now = [] {
            return std::chrono::system_clock::from_time_t(1738324800);
        }; // 2025-01-31 12:00 UTC
        model = std::make_unique<CardExportModel>(services);
    }

    void openPicked(const PickedDiskSource& source) {
        model->setPicked(source);
        model->open();
        ASSERT_TRUE(spinUntil([&] { return !model->opening(); }, exportPatience));
        ASSERT_TRUE(model->opened()) << model->error().value_or("");
    }
    void saveTo(const Choice& choice, const fs::path& to) {
        model->setChoice(choice);
        dialogs->answer = to;
        model->save();
        ASSERT_TRUE(spinUntil([&] { return !model->isSaving(); }, exportPatience));
        ASSERT_FALSE(model->error()) << *model->error();
    }
};

} // namespace

TEST(CardExportEndToEnd, SavesTheWholeCardTheAmigaSliceAndOnePartition) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    ExportBench bench;
    const Disk disk = AppCoreTestSupport::listedCard(bench.loop);
    bench.openPicked(disk);
    const auto& opened = *bench.model->opened();
    EXPECT_EQ(bench.activity.deviceReaders().at(disk.id), 1) << "the disk counts as read while open";
    ASSERT_EQ(opened.amigaDisks.size(), 1u);
    const auto& amiga = opened.amigaDisks.front();
    EXPECT_EQ(bench.model->choice(), Choice::amiga(amiga.sliceStartLBA)) << "the Amiga partitions come first";
    EXPECT_EQ(opened.size, int64_t(fs::file_size(bench.cardImage)));

    const fs::path out = bench.dir.path() / "out";
    fs::create_directories(out);
    const fs::path whole = out / "whole.img";
    bench.saveTo(Choice::whole(), whole);
    const std::string base = disk.name.empty() ? disk.id : disk.name;
    EXPECT_EQ(bench.dialogs->saves.back().proposedName, base + " 2025-01-31.img");
    EXPECT_EQ(bench.dialogs->saves.back().title, "Save Card as Image");
    EXPECT_TRUE(sameBytes(whole, bench.loop.node())) << "the whole card equals the device";
    EXPECT_EQ(int64_t(fs::file_size(whole)), opened.size);
    EXPECT_LT(onDisk(whole), opened.size / 2) << "a mostly empty card takes a fraction of its size";
    ASSERT_TRUE(bench.model->message());
    EXPECT_EQ(*bench.model->message(),
              "Saved whole.img (" + VadozIrezEve::byteCountText(onDisk(whole)) + " on disk).");
    EXPECT_EQ(bench.reveal->files.back(), whole);
    keepResult(whole, "whole.img");

    const fs::path slice = out / "amiga-1.hdf";
    bench.saveTo(Choice::amiga(amiga.sliceStartLBA), slice);
    EXPECT_EQ(bench.dialogs->saves.back().proposedName, base + " 2025-01-31.hdf");
    EXPECT_EQ(bytesAt(slice, 0, amiga.plan.outputSize),
              bytesAt(bench.cardImage, amiga.plan.base, amiga.plan.outputSize));
    const auto parted =
        tool({"timeout", "60", "parted", "-s", slice.string(), "unit", "s", "print"}, "parted");
    EXPECT_NE(parted.out.find("amiga"), std::string::npos) << parted.out << parted.err;
    for (const auto& name : amiga.partitionNames)
        EXPECT_NE(parted.out.find(name), std::string::npos) << name << "\n" << parted.out;
    keepResult(slice, "amiga-1.hdf");

    for (const auto& plan : opened.drives.at(amiga.sliceStartLBA)) {
        const fs::path only = out / ("only-" + plan.driveName + ".hdf");
        bench.saveTo(Choice::drive(amiga.sliceStartLBA, plan.driveName), only);
        EXPECT_EQ(bench.dialogs->saves.back().proposedName, base + " 2025-01-31-" + plan.driveName + ".hdf");
        EXPECT_EQ(int64_t(fs::file_size(only)), plan.outputSize);
        EXPECT_EQ(bytesAt(only, 0, int64_t(plan.header.size())), plan.header);
        EXPECT_EQ(bytesAt(only, plan.destinationOffset, plan.length),
                  bytesAt(bench.cardImage, plan.sourceOffset, plan.length));
        VadozIrezEve::BlockDevice file(only, 512, true);
        const auto rdb = VadozIrezEve::RigidDiskBlock::scan(file, 0);
        ASSERT_EQ(rdb.partitionBlocks.size(), 1u);
        EXPECT_EQ(rdb.partitionBlocks[0].driveName, plan.driveName);
        if ((plan.dosType & 0xFFFFFF00) == 0x444F5300) {
            const fs::path cut = out / (plan.driveName + ".adf");
            tool({"dd", "if=" + only.string(), "of=" + cut.string(), "bs=512",
                  "skip=" + std::to_string(plan.destinationOffset / 512),
                  "count=" + std::to_string(plan.length / 512), "status=none"},
                 "coreutils");
            const auto listing = tool({"timeout", "60", "unadf", "-lr", cut.string()}, "unadf");
            EXPECT_NE(listing.out.find("ReadMe"), std::string::npos) << listing.out << listing.err;
        } else {
            const auto report = OrvaneTesting::checkPfs3Volume(file, plan.destinationOffset / 512,
                                                               uint32_t(plan.length / 512));
            EXPECT_TRUE(report.ok()) << report.text();
            EXPECT_GE(report.files, 1u);
        }
        keepResult(only, "only-" + plan.driveName + ".hdf");
    }

    // Cancelled at once: no file, no message.
    const fs::path cancelled = out / "cancelled.img";
    bench.model->setChoice(Choice::whole());
    bench.model->exportTo(cancelled);
    bench.model->requestCancel();
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isSaving(); }, exportPatience));
    EXPECT_FALSE(fs::exists(cancelled));
    EXPECT_FALSE(bench.model->message());
    EXPECT_FALSE(bench.model->error());
    // Cancelled over an earlier save: that file stays byte for byte, and nothing is left beside it.
    const std::string earlier = OrvaneTesting::sparseFileDigest(whole);
    bench.model->exportTo(whole);
    bench.model->requestCancel();
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isSaving(); }, exportPatience));
    EXPECT_EQ(OrvaneTesting::sparseFileDigest(whole), earlier);
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();

    // Closing the window stops the save and lets go of the disk.
    const fs::path closed = out / "closed.img";
    bench.model->exportTo(closed);
    bench.model->close();
    EXPECT_FALSE(bench.model->opened());
    ASSERT_TRUE(spinUntil([&] { return bench.activity.deviceReaders().empty(); }, exportPatience));
    OrvaneTesting::spinFor(std::chrono::milliseconds(500));
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().filename().string().find("closed.img"), std::string::npos) << entry.path();
}

TEST(CardExportEndToEnd, ACardBeingWrittenIsNotOpened) {
    TempDir dir;
    BuildActivityState activity;
    CardExportModel::Services services;
    bool opened = false;
    services.openDevice = [&](const Disk&) -> VadozIrezEve::FileDescriptor {
        opened = true;
        return VadozIrezEve::FileDescriptor();
    };
    services.activity = &activity;
    CardExportModel model(services);
    Disk disk;
    disk.id = "sdx";
    activity.setFlashingDiskID("sdx");
    model.setPicked(disk);
    model.open();
    EXPECT_EQ(model.error(), "Orvane is writing to this card right now.");
    EXPECT_FALSE(model.opening());
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened);
}

TEST(CardExportEndToEnd, NetworkSaveGivesTheSameFileFromMetadataAndUsedBlocks) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    ExportBench bench;
    const Disk disk = AppCoreTestSupport::listedCard(bench.loop);
    bench.openPicked(disk);
    const int64_t slice = bench.model->opened()->amigaDisks.front().sliceStartLBA;
    const auto plans = bench.model->opened()->drives.at(slice);
    const fs::path out = bench.dir.path() / "out";
    fs::create_directories(out);
    for (const auto& plan : plans)
        bench.saveTo(Choice::drive(slice, plan.driveName), out / ("local-" + plan.driveName + ".hdf"));
    bench.model->reset();

    OrvaneTesting::FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, bench.cardImage);
    const VarnelKit::FleetEndpoint endpoint{
        VadozIrezEve::Uuid::random(), "A1200: Lab/2", VarnelKitTests::clientOf(agent), {}};
    const int64_t sectors = int64_t(fs::file_size(bench.cardImage)) / 512;
    const auto networkDisk = NetworkDisk::make({"scsi.device", 0, 0, 512, sectors}, {}, endpoint);
    ASSERT_TRUE(networkDisk);
    bench.openPicked(*networkDisk);
    const auto staged =
        std::get<CardExportModel::Opened::NetworkSource>(bench.model->opened()->source).staged->path();
    EXPECT_TRUE(fs::exists(staged));
    for (const auto& plan : plans) {
        agent.clearRequests();
        const fs::path remote = out / ("remote-" + plan.driveName + ".hdf");
        bench.saveTo(Choice::drive(slice, plan.driveName), remote);
        EXPECT_EQ(bench.dialogs->saves.back().proposedName,
                  "A1200 - Lab-2 - scsi.device 0 2025-01-31-" + plan.driveName + ".hdf");
        EXPECT_TRUE(sameBytes(remote, out / ("local-" + plan.driveName + ".hdf"))) << plan.driveName;
        int64_t asked = 0;
        for (const auto& request : agent.requests(22))
            asked += int64_t(request.payload[16]) << 24 | int64_t(request.payload[17]) << 16 |
                     int64_t(request.payload[18]) << 8 | request.payload[19];
        if (plan.dosType == 0x50445303)
            EXPECT_LT(asked, plan.length / 4) << "a mostly empty PFS3 partition: its used blocks only";
    }
    bench.model->reset();
    EXPECT_FALSE(fs::exists(staged)) << "Other Card removes the staging file";
}
