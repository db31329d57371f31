/*
 * Drives the card export model from picking a source to finished image files, then checks those
 * files with other readers such as fsck.fat, mtools, unadf and parted. The bench owns the model
 * together with the activity record, panels and card it works on, and a test opens a source first
 * and then saves one choice after another through it. Opening and saving finish later on the event
 * loop, so the helpers spin until the model's busy flags drop before looking at any result.
 * Sources are loop devices over image files, a fake network agent, or a stub that only notes
 * whether it was called.
 */
#include "Orvane/core/cardread/CardExportModel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "Orvane/core/cardwrite/CardWriteCancelToken.hpp"
#include "Orvane/core/cardwrite/DeviceImageWriter.hpp"
#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/desktop/Reveal.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/tests/cardread/CardReadTesting.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/formats/ByteCountText.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "fleetkit/tests/FleetTestSupport.hpp"
#include "testing/FfsBitmapCheck.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PartitionPeers.hpp"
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

// An upper bound for one wait, not a delay: a spin ends as soon as its condition holds, so the
// full time passes only when something has gone wrong.
constexpr auto exportPatience = std::chrono::seconds(300);

// Answers each panel inside the call that shows it, so the model has its path before save()
// returns and no test has to work a real window. The requests are kept so that the proposed name
// and title can be checked afterwards.
struct RecordingDialogs : FileDialogs {
    std::vector<SavePanelRequest> saves;
    // Has to be set before the save panel is asked for. While it is empty the completion gets
    // nullopt, the same answer the open panel gives here.
    std::optional<fs::path> answer;
    void showOpenPanel(const OpenPanelRequest&, PanelCompletion done) override { done(std::nullopt); }
    void showSavePanel(const SavePanelRequest& request, PanelCompletion done) override {
        saves.push_back(request);
        done(answer);
    }
};

// Keeps the files the model asks to show, in order, so that the last one can be compared with the
// last save. Requests for folders are dropped.
struct RecordingReveal : Reveal {
    std::vector<fs::path> files;
    void revealFile(const fs::path& file) override { files.push_back(file); }
    void revealFolder(const fs::path&) override {}
};

DiskKit::Bytes bytesAt(const fs::path& file, int64_t offset, int64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(offset);
    // The buffer has its full length and is zeroed before the read, so the result is `length`
    // bytes long even when the file ends earlier; the tail then stays zero.
    DiskKit::Bytes out(size_t(length), 0);
    in.read(reinterpret_cast<char*>(out.data()), length);
    return out;
}

int64_t onDisk(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    // st_blocks counts units of 512 bytes whatever block size the filesystem uses, and holes are
    // not in it. A file with 2048 such blocks takes 1,048,576 bytes however large its file_size
    // is.
    return int64_t(st.st_blocks) * 512;
}

// The export window's model over a real bench: a loop card, no disk helper, recording panels.
struct ExportBench {
    // Members are built in this order and destroyed in reverse. The folder therefore exists before
    // the card and the loop device made from it, and the model, declared last, goes first, while
    // the helper and activity it points to are still alive.
    TempDir dir;
    fs::path cardImage;
    OrvaneTesting::LoopDevice loop;
    // The socket path lies in the bench's own new folder, where nothing listens, so a test cannot
    // reach a disk helper running on the machine.
    DiskHelperClient noHelper{(dir.path() / "no-helper.sock").string()};
    BuildActivityState activity;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    std::shared_ptr<RecordingReveal> reveal = std::make_shared<RecordingReveal>();
    std::unique_ptr<CardExportModel> model;

    // makeCard runs after the folder exists and before the loop device attaches to its result. A
    // test that needs other contents on the card passes its own maker.
    explicit ExportBench(const std::function<fs::path(const fs::path&)>& makeCard = endToEndCard)
        : cardImage(makeCard(dir.path())), loop(cardImage) {
        DeviceAccessEnvironment environment;
        environment.helper = &noHelper;
        environment.policy.admitLoopDevices = true;
        CardExportModel::Services services;
        // The environment is captured by value because the local one ends with the constructor.
        // The helper pointer inside it still refers to the bench's member.
        services.openDevice = [environment](const Disk& disk) {
            return DeviceAccess::openRawDevice(disk, false, environment);
        };
        services.activity = &activity;
        services.dialogs = dialogs;
        services.reveal = reveal;
        // Noon keeps the date at 31 January for any local offset from -12 hours to just under +12,
        // so the names expected below do not depend on the machine's time zone.
        services.now = [] {
            // clock-ok: the fixed date the model is given
            return std::chrono::system_clock::from_time_t(1738324800);
        }; // 2025-01-31 12:00 UTC
        model = std::make_unique<CardExportModel>(services);
    }

    // The ASSERTs leave only this helper, not the calling test, and they compile only because it
    // returns void. The model's error text is printed when nothing was opened.
    void openPicked(const PickedDiskSource& source) {
        model->setPicked(source);
        model->open();
        ASSERT_TRUE(spinUntil([&] { return !model->opening(); }, exportPatience));
        ASSERT_TRUE(model->opened()) << model->error().value_or("");
    }
    // The choice and the panel's answer have to be in place before save(), since the panel replies
    // within that call. The file may be read once this returns, because the spin has seen the save
    // end.
    void saveTo(const Choice& choice, const fs::path& to) {
        model->setChoice(choice);
        dialogs->answer = to;
        model->save();
        ASSERT_TRUE(spinUntil([&] { return !model->isSaving(); }, exportPatience));
        ASSERT_FALSE(model->error()) << *model->error();
    }
};

constexpr int64_t oneMiB = 1024 * 1024;
// In bytes, 2048 * 512 = 1,048,576, as mtools wants it after "@@". ddExtract counts sectors, so it
// is divided by 512 again there.
constexpr int64_t fatStart = 2048 * 512; // the kit card's boot partition
// 69632 sectors of 512 bytes are 35,651,584 bytes, or 34 MiB.
constexpr int64_t fatSectors = 69632;

// A file of a few bytes of data around `zeros` bytes of zeros.
DiskKit::Bytes zeroRun(int64_t zeros) {
    DiskKit::Bytes bytes = OrvaneTesting::pseudoRandomBytes(3000, 11);
    // The zeros go in after the first 1000 bytes, which leaves 2000 bytes of data behind them.
    // With 17 MiB of zeros the file has 17,825,792 + 3000 = 17,828,792 bytes, and a reader that
    // loses the run or shifts the tail gives different contents.
    bytes.insert(bytes.begin() + 1000, size_t(zeros), 0);
    return bytes;
}

// A kit card whose FAT32 volume and both Amiga volumes each hold a file with a long run of zeros,
// beside FATs and bitmaps that are nearly empty: zeros that belong to files and tables.
fs::path cardWithZeroRuns(const fs::path& folder) {
    const fs::path card = makeKitCard(folder).path;
    const fs::path big = folder / "Zeros.bin";
    OrvaneTesting::writeFile(big, zeroRun(17 * oneMiB));
    // "image@@offset" lets mcopy work on the FAT volume inside the whole card image, without
    // mounting it or cutting it out. The timeout ends a tool that hangs.
    const auto copied = tool({"timeout", "60", "mcopy", "-i", card.string() + "@@" + std::to_string(fatStart),
                              big.string(), "::Zeros.bin"},
                             "mtools");
    // A function that returns a value cannot use ASSERT, so a failed preparation throws, which
    // stops the test before it goes on with a card lacking the file.
    if (copied.exitCode != 0)
        throw std::runtime_error("mcopy failed: " + copied.err);
    diskwright({"disk", "fs", "copy", card.string(), "DH0", big.string(), "Zeros.bin"});
    // DH1 gets a shorter run, 9 MiB, but under the same name as on the other volumes, so one loop
    // can look for "Zeros.bin" on both drives.
    const fs::path small = folder / "Zeros8.bin";
    OrvaneTesting::writeFile(small, zeroRun(9 * oneMiB));
    diskwright({"disk", "fs", "copy", card.string(), "DH1", small.string(), "Zeros.bin"});
    return card;
}

// Every file at the top of an Amiga volume, by name.
std::map<std::string, DiskKit::Bytes> amigaFiles(const fs::path& image, const std::string& drive) {
    const auto volume = DiskKit::openAmigaVolume(image, drive, std::nullopt, true);
    // The map sorts by name, so two volumes compare equal whatever order their directories list
    // the entries in. Subdirectories are skipped, not descended into.
    std::map<std::string, DiskKit::Bytes> files;
    for (const auto& entry : volume->listEntries(""))
        if (!entry.isDirectory)
            files[entry.name] = volume->readFile(entry.name);
    return files;
}

// The FAT32 volume's files as mtools copies them out.
fs::path fatFiles(const fs::path& image, const fs::path& to) {
    // The folder has to exist first, since mcopy can put several files only into a directory. -s
    // takes subdirectories along and -n keeps it from stopping to ask before overwriting.
    fs::create_directories(to);
    const auto r = tool({"timeout", "60", "mcopy", "-s", "-n", "-i",
                         image.string() + "@@" + std::to_string(fatStart), "::/*", to.string()},
                        "mtools");
    if (r.exitCode != 0)
        throw std::runtime_error("mcopy failed: " + r.err);
    return to;
}

} // namespace

// A card saved with the window and written back onto a card full of other data, as cloning a card
// goes: every filesystem checks out and every file reads as on the card that was saved, while the
// image stays sparse and the writer still leaves out free space.
TEST(CardExportEndToEnd, ASavedCardWrittenOntoAUsedCardIsTheSameCard) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    ExportBench bench(cardWithZeroRuns);
    bench.openPicked(AppCoreTestSupport::listedCard(bench.loop));
    const fs::path clone = bench.dir.path() / "clone.img";
    bench.saveTo(Choice::whole(), clone);
    const int64_t size = int64_t(fs::file_size(bench.cardImage));
    // Half the card's size is a loose bound: it fails for a file written out in full but does not
    // depend on how the host filesystem rounds its allocations.
    EXPECT_LT(onDisk(clone), size / 2) << "the saved card stays sparse";

    const fs::path used = bench.dir.path() / "used.img";
    // The target starts as noise of the same size, not as zeros. If the writer took a file's zeros
    // or an empty table for free space and skipped them, the noise would remain there and the
    // checks below would find it.
    OrvaneTesting::writeFile(used, OrvaneTesting::pseudoRandomBytes(size_t(size), 99));
    std::vector<std::string> log;
    {
        // The inner scope closes the device and then detaches the loop, in that order, before
        // used.img is read directly as a file.
        OrvaneTesting::LoopDevice target(used);
        auto device = DiskKit::BlockDevice::open(target.node(), 512, false);
        CardWriteCancelToken token;
        DeviceImageWriter::write(
            clone, *device, 4 * oneMiB, false, true, [&](const std::string& line) { log.push_back(line); },
            [](const DeviceImageWriter::Progress&) {}, token);
    }
    ASSERT_FALSE(log.empty());
    const std::string verified = "Verified: the card matches the image except in ";
    // rfind with position 0 looks only at the start of the line, so the result is 0 when the line
    // begins with this text and npos otherwise.
    ASSERT_EQ(log.back().rfind(verified, 0), 0u) << log.back();
    // stoll reads the digits right after the prefix and stops at the first other character, so the
    // unit that follows does not matter.
    EXPECT_GE(std::stoll(log.back().substr(verified.size())), 32) << "free space is still left out";

    // FAT32: fsck.fat finds nothing, and mtools reads the same files.
    const fs::path fat = bench.dir.path() / "fat.img";
    // fsck.fat expects a volume that begins at byte 0, so the partition is cut out first:
    // 1,048,576 / 512 gives a start at sector 2048.
    OrvaneTesting::ddExtract(used, fatStart / 512, fatSectors, fat);
    // With -n fsck.fat only reports and changes nothing. The output is searched for "differ" as
    // well, so such a finding fails the test even beside an exit code of 0.
    const auto fsck = tool({"timeout", "60", "fsck.fat", "-n", fat.string()}, "dosfstools");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    EXPECT_EQ(fsck.out.find("differ"), std::string::npos) << fsck.out;
    const auto files = tool({"diff", "-r", fatFiles(bench.cardImage, bench.dir.path() / "fat-card").string(),
                             fatFiles(used, bench.dir.path() / "fat-clone").string()},
                            "diffutils");
    EXPECT_EQ(files.exitCode, 0) << files.out << files.err;
    // Two empty folders would also pass the diff, so this makes sure that the file with the zeros
    // was really among those compared.
    EXPECT_TRUE(fs::exists(bench.dir.path() / "fat-clone" / "Zeros.bin"));

    // FFS: its bitmap and tree agree, unadf lists it, the files are the card's.
    {
        DiskKit::BlockDevicePtr device = DiskKit::BlockDevice::open(used, 512, true);
        const auto ffs = DiskKit::FFSFileSystem::open(device, "DH0");
        const auto& layout = ffs->layout();
        OrvaneTesting::expectBitmapConsistent(*device, ffs->partitionStartByte(), layout.fsBlockSize,
                                              layout.totalFSBlocks, layout.reserved, ffs->rootBlock(), false);
        const fs::path cut = bench.dir.path() / "dh0.adf";
        // Filesystem blocks can be larger than a sector, hence the conversion: 1000 blocks of 1024
        // bytes are 2000 sectors. unadf then gets a file that holds just this volume.
        OrvaneTesting::ddExtract(used, ffs->partitionStartByte() / 512,
                                 layout.totalFSBlocks * layout.fsBlockSize / 512, cut);
        const auto listing = tool({"timeout", "60", "unadf", "-lr", cut.string()}, "unadf");
        EXPECT_NE(listing.out.find("Zeros.bin"), std::string::npos) << listing.out << listing.err;
    }
    // PFS3: the checker finds nothing.
    {
        DiskKit::BlockDevice device(used, 512, true);
        // The Amiga disk sits in a slice of the card, so the scan for its partition table and the
        // partition's byte range both start from the slice's first sector, not from 0.
        const int64_t slice = KitCard{}.sliceLBA;
        const auto rdb = DiskKit::RigidDiskBlock::scan(device, slice);
        for (const auto& partition : rdb.partitionBlocks)
            if (partition.driveName == "DH1") {
                const auto range = partition.deviceByteRange(slice);
                const auto report =
                    OrvaneTesting::checkPfs3Volume(device, range.start / 512, uint32_t(range.size() / 512));
                EXPECT_TRUE(report.ok()) << report.text();
            }
    }
    for (const std::string drive : {"DH0", "DH1"}) {
        const auto expected = amigaFiles(bench.cardImage, drive);
        // The file must be on the saved card to begin with; otherwise two maps that both lack it
        // would still compare equal below.
        EXPECT_EQ(expected.count("Zeros.bin"), 1u) << drive;
        EXPECT_EQ(amigaFiles(used, drive), expected) << drive;
    }
}

// One opened card serves every save here, from the whole device down to single partitions. The
// cancelled saves follow, and closing comes last because it gives up the opened state that the
// earlier steps read from.
TEST(CardExportEndToEnd, SavesTheWholeCardTheAmigaSliceAndOnePartition) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    ExportBench bench;
    const Disk disk = AppCoreTestSupport::listedCard(bench.loop);
    bench.openPicked(disk);
    // This and `amiga` below are references into the model's opened state, so neither may be used
    // after close().
    const auto& opened = *bench.model->opened();
    EXPECT_EQ(bench.activity.deviceReaders().at(disk.id), 1) << "the disk counts as read while open";
    ASSERT_EQ(opened.amigaDisks.size(), 1u);
    const auto& amiga = opened.amigaDisks.front();
    // Checked before the first setChoice, so this is the choice the model makes by itself on
    // opening.
    EXPECT_EQ(bench.model->choice(), Choice::amiga(amiga.sliceStartLBA)) << "the Amiga partitions come first";
    EXPECT_EQ(opened.size, int64_t(fs::file_size(bench.cardImage)));

    const fs::path out = bench.dir.path() / "out";
    fs::create_directories(out);
    const fs::path whole = out / "whole.img";
    bench.saveTo(Choice::whole(), whole);
    const std::string base = disk.name.empty() ? disk.id : disk.name;
    EXPECT_EQ(bench.dialogs->saves.back().proposedName, base + " 2025-01-31.img");
    EXPECT_EQ(bench.dialogs->saves.back().title, "Save Card as Image");
    // The comparison reads the device node, the same source the model read, and not the image file
    // behind it.
    EXPECT_TRUE(sameBytes(whole, bench.loop.node())) << "the whole card equals the device";
    EXPECT_EQ(int64_t(fs::file_size(whole)), opened.size);
    EXPECT_LT(onDisk(whole), opened.size / 2) << "a mostly empty card takes a fraction of its size";
    ASSERT_TRUE(bench.model->message());
    // The size in the message is the space taken on disk, not the file's length, so a sparse save
    // reports far less than the card's size.
    EXPECT_EQ(*bench.model->message(),
              "Saved whole.img (" + DiskKit::byteCountText(onDisk(whole)) + " on disk).");
    EXPECT_EQ(bench.reveal->files.back(), whole);
    keepResult(whole, "whole.img");

    const fs::path slice = out / "amiga-1.hdf";
    bench.saveTo(Choice::amiga(amiga.sliceStartLBA), slice);
    EXPECT_EQ(bench.dialogs->saves.back().proposedName, base + " 2025-01-31.hdf");
    // Byte 0 of the slice's file is byte plan.base of the card, so what follows keeps its distance
    // from the start of the Amiga disk.
    EXPECT_EQ(bytesAt(slice, 0, amiga.plan.outputSize),
              bytesAt(bench.cardImage, amiga.plan.base, amiga.plan.outputSize));
    // parted has to find the partition table by itself in the saved file, which shows that the
    // slice can stand as a disk of its own. -s keeps it from asking questions.
    const auto parted =
        tool({"timeout", "60", "parted", "-s", slice.string(), "unit", "s", "print"}, "parted");
    EXPECT_NE(parted.out.find("amiga"), std::string::npos) << parted.out << parted.err;
    for (const auto& name : amiga.partitionNames)
        EXPECT_NE(parted.out.find(name), std::string::npos) << name << "\n" << parted.out;
    keepResult(slice, "amiga-1.hdf");

    // A single partition's file is a header made for it, followed by the partition's blocks moved
    // from sourceOffset on the card to destinationOffset in the file. Header and data are
    // therefore compared separately.
    for (const auto& plan : opened.drives.at(amiga.sliceStartLBA)) {
        const fs::path only = out / ("only-" + plan.driveName + ".hdf");
        bench.saveTo(Choice::drive(amiga.sliceStartLBA, plan.driveName), only);
        EXPECT_EQ(bench.dialogs->saves.back().proposedName, base + " 2025-01-31-" + plan.driveName + ".hdf");
        EXPECT_EQ(int64_t(fs::file_size(only)), plan.outputSize);
        EXPECT_EQ(bytesAt(only, 0, int64_t(plan.header.size())), plan.header);
        EXPECT_EQ(bytesAt(only, plan.destinationOffset, plan.length),
                  bytesAt(bench.cardImage, plan.sourceOffset, plan.length));
        DiskKit::BlockDevice file(only, 512, true);
        // Scanned from sector 0 because the file begins with its own table, which must list this
        // one partition and none of its former neighbours.
        const auto rdb = DiskKit::RigidDiskBlock::scan(file, 0);
        ASSERT_EQ(rdb.partitionBlocks.size(), 1u);
        EXPECT_EQ(rdb.partitionBlocks[0].driveName, plan.driveName);
        // The mask drops the low byte, so every variant of the type takes the unadf branch:
        // 0x444F5303 becomes 0x444F5300 and matches, while 0x50445303 becomes 0x50445300 and goes
        // to the PFS3 checker.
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
    // exportTo names the file directly, without the panel, and the cancel comes before the event
    // loop has turned again.
    bench.model->exportTo(cancelled);
    bench.model->requestCancel();
    ASSERT_TRUE(spinUntil([&] { return !bench.model->isSaving(); }, exportPatience));
    EXPECT_FALSE(fs::exists(cancelled));
    // The saves above left a message behind, so an empty one shows that the cancelled save does
    // not keep showing the old result.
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
    // The reader's entry may outlast close() until the running work has let go of the device, so
    // the test waits for it instead of checking at once.
    ASSERT_TRUE(spinUntil([&] { return bench.activity.deviceReaders().empty(); }, exportPatience));
    // clock-ok: a while for a file that must NOT appear; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(500));
    // Searching for the name inside each entry also catches a temporary file whose name contains
    // it.
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().filename().string().find("closed.img"), std::string::npos) << entry.path();
}

// Needs no real device: the opener is a stub that records being called, and the flashing disk ID
// is set to the picked disk's own ID before open().
TEST(CardExportEndToEnd, ACardBeingWrittenIsNotOpened) {
    TempDir dir;
    BuildActivityState activity;
    CardExportModel::Services services;
    bool opened = false;
    services.openDevice = [&](const Disk&) -> DiskKit::FileDescriptor {
        opened = true;
        return DiskKit::FileDescriptor();
    };
    services.activity = &activity;
    CardExportModel model(services);
    Disk disk;
    disk.id = "sdx";
    activity.setFlashingDiskID("sdx");
    model.setPicked(disk);
    model.open();
    // Read right after open() with no spin between, so the refusal has to come within the call.
    EXPECT_EQ(model.error(), "Orvane is writing to this card right now.");
    EXPECT_FALSE(model.opening());
    // clock-ok: a while for an opening that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(opened);
}

// The partitions are first saved from the loop device and then from an agent that serves the same
// image, so the local files are the reference for the remote ones.
TEST(CardExportEndToEnd, NetworkSaveGivesTheSameFileFromMetadataAndUsedBlocks) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    ExportBench bench;
    const Disk disk = AppCoreTestSupport::listedCard(bench.loop);
    bench.openPicked(disk);
    const int64_t slice = bench.model->opened()->amigaDisks.front().sliceStartLBA;
    // Copied, not referenced, because reset() below drops the opened state it comes from and the
    // plans are needed again for the network saves.
    const auto plans = bench.model->opened()->drives.at(slice);
    const fs::path out = bench.dir.path() / "out";
    fs::create_directories(out);
    for (const auto& plan : plans)
        bench.saveTo(Choice::drive(slice, plan.driveName), out / ("local-" + plan.driveName + ".hdf"));
    bench.model->reset();

    OrvaneTesting::FakeAgent agent;
    agent.setUnitImage("scsi.device", 0, bench.cardImage);
    // The name has characters that do not belong in a file name. The proposal below shows the
    // result: the colon turns into " -" and the slash into "-", giving "A1200 - Lab-2".
    const FleetKit::FleetEndpoint endpoint{
        DiskKit::Uuid::random(), "A1200: Lab/2", FleetKitTests::clientOf(agent), {}};
    const int64_t sectors = int64_t(fs::file_size(bench.cardImage)) / 512;
    const auto networkDisk = NetworkDisk::make({"scsi.device", 0, 0, 512, sectors}, {}, endpoint);
    ASSERT_TRUE(networkDisk);
    bench.openPicked(*networkDisk);
    // The path is kept as a value so that it can still be checked after reset(). std::get throws
    // if the opened source is not the network kind.
    const auto staged =
        std::get<CardExportModel::Opened::NetworkSource>(bench.model->opened()->source).staged->path();
    EXPECT_TRUE(fs::exists(staged));
    for (const auto& plan : plans) {
        // Forgets the requests made for opening and for earlier partitions, so the sum below
        // covers this save alone.
        agent.clearRequests();
        const fs::path remote = out / ("remote-" + plan.driveName + ".hdf");
        bench.saveTo(Choice::drive(slice, plan.driveName), remote);
        EXPECT_EQ(bench.dialogs->saves.back().proposedName,
                  "A1200 - Lab-2 - scsi.device 0 2025-01-31-" + plan.driveName + ".hdf");
        EXPECT_TRUE(sameBytes(remote, out / ("local-" + plan.driveName + ".hdf"))) << plan.driveName;
        int64_t asked = 0;
        // Adds up the 32-bit big-endian number in payload bytes 16 to 19 of each request: 00 02 00
        // 00 gives 131,072. The casts widen each byte before the shift, so a first byte of 0x80 or
        // more does not turn negative.
        for (const auto& request : agent.requests(22))
            asked += int64_t(request.payload[16]) << 24 | int64_t(request.payload[17]) << 16 |
                     int64_t(request.payload[18]) << 8 | request.payload[19];
        if (plan.dosType == 0x50445303)
            EXPECT_LT(asked, plan.length / 4) << "a mostly empty PFS3 partition: its used blocks only";
    }
    bench.model->reset();
    EXPECT_FALSE(fs::exists(staged)) << "Other Card removes the staging file";
}
