#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "Orvane/core/browser/BrowserTemporaryFolders.hpp"
#include "Orvane/core/browser/SystemDeviceAccess.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/tests/browser/BrowserTestSupport.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/Fixtures.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PartitionSpec.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedEnvironment.hpp"

using namespace Orvane;
using namespace BrowserTestSupport;
using DiskKit::Bytes;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

using D = BrowserSourceDescriptor;

// Builds a hard disk image with the one partition DH0, formatted and empty, its volume named after
// the drive. The partition is found by scanning the table just written. The device handle ends
// with the function, so callers get a path that nothing here still holds open.
fs::path ffsImage(const TempDir& dir, const std::string& name) {
    const fs::path image = dir / name;
    DiskKit::DiskBuilder::build(
        image, 16 * 63 * 512 * 12,
        DiskKit::DiskLayout::pureRDB({OrvaneTesting::partitionSpec("DH0", 0x444F5303, 0)}));
    auto device = DiskKit::BlockDevice::open(image);
    for (const auto& p : DiskKit::RigidDiskBlock::scan(*device, 0).partitionBlocks)
        DiskKit::FFSFormatter::format(*device, 0, DiskKit::FFSPartition::from(p),
                                      // clock-ok: the new volume's date stamp
                                      {p.driveName, std::chrono::system_clock::now()});
    return image;
}

// Shows DH0 of the read-only card the left pane opened, switches the card to writable, copies the
// host folder's "new.txt" into DH0 from the right pane and closes the card. The card is held by
// value: the pane's levels, where callers find it, change on the way.
void copyIntoTheCardsDH0(Window& w, OpenSourcePtr card, const fs::path& hostFolder) {
    auto& left = w.model->leftPane();
    auto& right = w.model->rightPane();
    // A fatal assertion in a helper returns from the helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(card->isReadOnly());
    left.showPartition("DH0");
    ASSERT_TRUE(Window::settle(left));
    EXPECT_FALSE(left.canModify());

    left.enableWriting();
    // Switching to writing happens in the background. The source changes first and the pane may
    // still be busy with it, so both are waited for before canModify is asked.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return !card->isReadOnly(); }));
    ASSERT_TRUE(Window::settle(left));
    ASSERT_FALSE(w.model->lastError()) << *w.model->lastError();
    ASSERT_TRUE(left.canModify());
    ASSERT_FALSE(showIn(right, w.open(D{D::HostFolder{hostFolder}})));
    right.setSelection({"new.txt"});
    w.model->copySelection(right, left);
    ASSERT_TRUE(w.transferEnded());
    ASSERT_FALSE(w.model->lastError()) << *w.model->lastError();
    // This starts the close and does not wait for it; the callers wait until the card's key is
    // gone before they read the image.
    w.model->closeSource(card);
}

// Reads the file straight from the image, apart from the window's model, so it shows what really
// reached the disk. Call it once the close has finished, since changes may be unwritten until
// then.
std::string dh0FileText(const fs::path& image, const std::string& name) {
    const Bytes data = DiskKit::openAmigaVolume(image, "DH0", std::nullopt, true)->readFile(name);
    return std::string(data.begin(), data.end());
}

} // namespace

// Follows one image through its names: a symbolic link leads to the source already open, a second
// hard link is refused, and a path a build is writing to cannot be opened.
TEST(BrowserModelSources, OpeningKeepsOneSourcePerIdentityAndTheBusyRecordInStep) {
    TempDir dir;
    Window w;
    const fs::path image = ffsImage(dir, "disk.hdf");
    fs::create_symlink(image, dir / "link.hdf");
    auto first = w.open(D{D::Image{image}});
    const std::string key = first->id();
    EXPECT_EQ(w.keyCount(key), 1);
    EXPECT_EQ(w.open(D{D::Image{dir / "link.hdf"}}), first) << "a link to it is the same source";
    // Asking for read-only access does not open the image a second time or take writing away from
    // those already using it.
    EXPECT_EQ(w.open(D{D::Image{image}}, true), first);
    EXPECT_FALSE(first->isReadOnly()) << "the open source stays as it was";
    EXPECT_EQ(w.keyCount(key), 1);
    EXPECT_EQ(w.model->openSources().size(), 1u);

    // The same file under a second hard link: refused, not a second writer.
    fs::create_hard_link(image, dir / "second-name.hdf");
    // The hard link is a different path to the same file, so comparing resolved paths would not
    // reveal it. An exception of another type is not caught here and fails the test.
    try {
        std::rethrow_exception(w.openFailure(D{D::Image{dir / "second-name.hdf"}}));
    } catch (const BrowserError& e) {
        EXPECT_EQ(e.kind(), BrowserError::Kind::imageInUse);
    }

    // A session that cannot open changes nothing.
    OrvaneTesting::writeFile(dir / "noise.img", OrvaneTesting::pseudoRandomBytes(4096, 1));
    // 4096 random bytes hold no disk that can be opened. The failure must leave neither a source
    // nor a key behind, or the file would stay marked as in use.
    EXPECT_TRUE(w.openFailure(D{D::Image{dir / "noise.img"}}));
    EXPECT_EQ(w.model->openSources().size(), 1u);
    EXPECT_EQ(w.activity.browserOpenKeys().size(), 1u);

    // The busy record refuses what a build writes.
    w.activity.setBuildingImagePath(image.string());
    w.model->closeSource(first);
    // The key has to be gone before the next attempt, so that the refusal comes from the build's
    // path and not from the earlier open.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.keyCount(key) == 0; }));
    try {
        std::rethrow_exception(w.openFailure(D{D::Image{image}}));
    } catch (const BrowserError& e) {
        EXPECT_EQ(e.kind(), BrowserError::Kind::sourceBusy);
        EXPECT_STREQ(e.what(), "disk.hdf is currently being written by a build.");
    }
}

// Holds the close's flush at a gate and checks that, meanwhile, the panes are empty, the key stays
// and a new open of the image waits.
TEST(BrowserModelSources, TheBusyKeyStaysUntilTheCloseHasWrittenEverything) {
    TempDir dir;
    Window w;
    const fs::path image = ffsImage(dir, "slow.hdf");
    auto source = w.open(D{D::Image{image}});
    // The hook waits for a flag that this test sets further down, so the two run on different
    // threads and the flags must be atomic.
    std::atomic<bool> release{false};
    std::atomic<bool> flushing{false};
    source->session()->sync([&](SourceSession& s) {
        s.backend("DH0")->writeFile("pending", Bytes(3000, 1), DiskKit::AmigaEntryMetadata{});
        // The hook is installed after writeFile, so it stops the writes that follow, up to the
        // close's flush. Returning true lets the write go ahead.
        s.device()->setWriteHook([&](int64_t, int64_t) {
            flushing = true;
            while (!release)
                // clock-ok: polls for the test's release
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        });
    });
    // The result of showing is ignored on purpose: the close comes right behind it, and the pane
    // must let go even if it is still loading.
    w.model->leftPane().show(source, std::nullopt, [](std::exception_ptr) {});
    w.model->closeSource(source);
    EXPECT_TRUE(w.model->openSources().empty());
    EXPECT_TRUE(w.model->leftPane().levels().empty()) << "the panes let go at once";
    // Reaching the hook proves that the flush has begun; checking the key earlier could pass
    // before the close had started.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return flushing.load(); }));
    // clock-ok: the flush is held until released below, so the key must stay however long this takes
    OrvaneTesting::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(w.keyCount(source->id()), 1) << "a card write could start on a disk still being written";
    // Opening it again waits for the close.
    std::optional<Outcome<OpenSourcePtr>> reopened;
    w.model->openSource(D{D::Image{image}}, nullptr, false, [&](auto o) { reopened = std::move(o); });
    // clock-ok: the close is held until released below, so nothing may reopen however long this takes
    OrvaneTesting::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(reopened.has_value());
    release = true;
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return reopened.has_value(); }));
    auto again = reopened->value();
    // The waiting open gets a new source and does not revive the closed one, and the key counts
    // one again, not two.
    EXPECT_NE(again, source);
    EXPECT_EQ(w.keyCount(again->id()), 1);
    const auto listing =
        again->session()->sync([](SourceSession& s) { return s.backend("DH0")->listEntries(""); });
    // The listing comes from the reopened image, so finding the file shows that the held write was
    // completed before the open went on.
    EXPECT_EQ(namesOf(listing), std::vector<std::string>{"pending"}) << "the close wrote it";
}

// A flush error has two ways out: closeSource leaves it in the model's lastError, closeAllSources
// sends it to the late reporter.
TEST(BrowserModelSources, AFlushThatFailsOnCloseIsReported) {
    TempDir dir;
    auto w = std::make_unique<Window>();
    const fs::path image = ffsImage(dir, "fail.hdf");
    auto source = w->open(D{D::Image{image}});
    source->session()->sync([&](SourceSession& s) {
        s.backend("DH0")->writeFile("pending", Bytes(3000, 1), DiskKit::AmigaEntryMetadata{});
        // The body does nothing but throw, so the return type is spelled out; it would otherwise
        // be deduced as void and not bool.
        s.device()->setWriteHook(
            [](int64_t, int64_t) -> bool { throw std::runtime_error("card pulled out"); });
    });
    w->model->closeSource(source);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w->model->lastError().has_value(); }));
    // rfind with position 0 matches at the start alone, so this compares the beginning of the
    // message and leaves the reason after the colon open.
    EXPECT_EQ(w->model->lastError()->rfind("Changes to fail.hdf could not be written: ", 0), 0u)
        << *w->model->lastError();
    // The key goes even though the flush failed; if it stayed, the image would count as busy from
    // then on.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w->keyCount(source->id()) == 0; }));

    // Once the window is gone, the late reporter hears it.
    auto second = w->open(D{D::Image{ffsImage(dir, "fail2.hdf")}});
    second->session()->sync([&](SourceSession& s) {
        s.backend("DH0")->writeFile("pending", Bytes(3000, 1), DiskKit::AmigaEntryMetadata{});
        s.device()->setWriteHook(
            [](int64_t, int64_t) -> bool { throw std::runtime_error("card pulled out"); });
    });
    w->model->closeAllSources();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !w->lateErrors.empty(); }));
    EXPECT_EQ(w->lateErrors.at(0).rfind("Changes to fail2.hdf could not be written: ", 0), 0u);
}

// Two archives differ in the last descriptor field, the mark for a temporary copy, and closing
// must delete the marked one alone.
TEST(BrowserModelSources, ClosingATemporaryArchiveRemovesItsCopyOnly) {
    TempDir dir;
    Window w;
    DiskKit::LHAWriter writer;
    writer.addFile("x", Bytes{1});
    const fs::path copy = makeArchiveExtractFolder("Games.lha");
    OrvaneTesting::writeFile(copy, writer.finish());
    OrvaneTesting::writeFile(dir / "Mine.lha", writer.finish());
    auto temporary = w.open(D{D::LhaArchive{copy, "K|DH0|Games.lha", "Games.lha", true}});
    auto mine =
        w.open(D{D::LhaArchive{dir / "Mine.lha", "host:" + (dir / "Mine.lha").string(), "Mine.lha", false}});
    // The sidebar points at the archive about to be closed, so the close has to clear the
    // selection too, or it would name a source that is no longer open.
    w.model->setSidebarSelection(SidebarTarget{temporary->id(), "Games.lha"});
    w.model->closeSource(temporary);
    EXPECT_FALSE(w.model->sidebarSelection().has_value());
    w.model->closeSource(mine);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.activity.browserOpenKeys().empty(); }));
    // The copy sits in a folder of its own, and the folder goes with it. Files are looked at after
    // both keys are gone, when both closes have finished.
    EXPECT_FALSE(fs::exists(copy.parent_path()));
    EXPECT_TRUE(fs::exists(dir / "Mine.lha"));
}

// The middle browser pane can be used without taking the focus, whether through focus() or through
// a selection; a selection in the right pane does move it.
TEST(BrowserModelSources, FocusIsTheLeftOrRightPane) {
    Window w;
    EXPECT_EQ(&w.model->focusedPane(), &w.model->leftPane());
    w.model->focus(w.model->browserPane());
    EXPECT_EQ(&w.model->focusedPane(), &w.model->leftPane());
    w.model->rightPane().setSelection({"x"});
    // The focus follows a selection with a delay, so it is waited for and not read at once.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return &w.model->focusedPane() == &w.model->rightPane(); }));
    w.model->browserPane().setSelection({"y"});
    // clock-ok: a while for a focus change that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(&w.model->focusedPane(), &w.model->rightPane());
}

TEST(BrowserModelSources, TheSidebarShowsAPartitionInTheBrowserPaneOnce) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "Disk", {{"file", {'1'}}});
    auto source = w.open(D{D::Adf{dir / "a.adf"}});
    int levelChanges = 0;
    QObject scope; // ends the connection before the counter goes
    QObject::connect(&w.model->browserPane(), &DiskBrowserPaneModel::levelsChanged, &scope,
                     [&] { ++levelChanges; });
    w.model->setSidebarSelection(SidebarTarget{source->id(), "Disk"});
    // Choosing the same target again must not load the partition a second time; the counter stays
    // at 1 where a repeated load would make it 2.
    w.model->setSidebarSelection(SidebarTarget{source->id(), "Disk"});
    EXPECT_TRUE(Window::settle(w.model->browserPane()));
    EXPECT_EQ(levelChanges, 1);
    EXPECT_EQ(namesOf(w.model->browserPane().entries()), std::vector<std::string>{"file"});
    // No open source has this id, so the pane must start nothing and keep what it shows.
    w.model->setSidebarSelection(SidebarTarget{"file:/nowhere", "X"});
    EXPECT_FALSE(w.model->browserPane().isBusy());
}

// For a floppy image opened read-only the request is passed over silently: no switch, no error and
// no call to the disk access.
TEST(BrowserModelSources, WritingIsSwitchedOnOnlyForDisks) {
    TempDir dir;
    Window w;
    OrvaneTesting::makeAdf(dir / "a.adf", "Disk", {});
    auto source = w.open(D{D::Adf{dir / "a.adf"}}, true);
    w.model->enableWriting(source);
    // clock-ok: a while for a switch that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(source->isReadOnly());
    EXPECT_FALSE(w.model->lastError().has_value());
    EXPECT_TRUE(w.devices->recorded().empty());
}

// Takes a disk through its whole course and checks the recorded calls: unmount, open for reading,
// open for writing, and mount at the end.
TEST(BrowserModelDevices, ADiskOpensReadOnlyAndIsReopenedForWritingThenMountedAgainOnClose) {
    TempDir dir;
    Window w;
    // An image stands in for the card's node; the stand-in records unmount, open and mount.
    w.devices->node = ffsImage(dir, "card.img");
    const Disk card{"sdx", "Card", 0};
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(Window::wait([&](Completion done) { pane.openDevice(card, false, done); }));
    ASSERT_EQ(pane.levels().size(), 1u);
    auto source = pane.levels().back().source;
    EXPECT_TRUE(source->isReadOnly());
    EXPECT_EQ(source->descriptor().displayName(), "Card (sdx)");
    // The order matters: the system's mount has to go before the node is opened, or two parties
    // would use the disk at once.
    EXPECT_EQ(w.devices->recorded(), (std::vector<std::string>{"unmount sdx", "open sdx ro"}));
    EXPECT_FALSE(pane.canModify());
    // Already open: shown again without touching the disk.
    ASSERT_FALSE(Window::wait([&](Completion done) { w.model->rightPane().openDevice(card, false, done); }));
    EXPECT_EQ(w.devices->recorded().size(), 2u);

    pane.enableWriting();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !source->isReadOnly(); }));
    EXPECT_TRUE(Window::settle(pane));
    EXPECT_EQ(w.devices->recorded().back(), "open sdx rw");
    // The reopen replaces the handle but not the claim. A count of 0 would let a build take the
    // disk, and 2 would leave a key behind after the close.
    EXPECT_EQ(w.keyCount("device:sdx"), 1) << "the disk stayed the window's throughout";
    ASSERT_TRUE(pane.canModify());
    pane.makeDrawer("Written");
    ASSERT_TRUE(Window::settle(pane));
    EXPECT_EQ(namesOf(pane.entries()), std::vector<std::string>{"Written"});

    w.model->closeSource(source);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.keyCount("device:sdx") == 0; }));
    EXPECT_EQ(w.devices->recorded().back(), "mount sdx") << "given back to the system after its close";
    // Opened from the image itself once the key is gone, so the drawer is read from the disk and
    // not from the model's memory.
    auto volume = DiskKit::FFSFileSystem::open(w.devices->node, "DH0", std::nullopt, false);
    EXPECT_EQ(volume->listEntries("").at(0).name, "Written");
}

TEST(BrowserModelDevices, ARefusedReopenClosesTheDiskAndSaysWhy) {
    TempDir dir;
    Window w;
    w.devices->node = ffsImage(dir, "card.img");
    auto& pane = w.model->leftPane();
    ASSERT_FALSE(Window::wait([&](Completion done) {
        pane.openDevice(Disk{"sdx", "Card", 0}, false, done);
    }));
    // Refusal is turned on after the first open, so the reading succeeds and the reopen for
    // writing is what fails.
    w.devices->refuseOpen = true;
    pane.enableWriting();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.model->lastError().has_value(); }));
    EXPECT_EQ(*w.model->lastError(), "Authorization to access the device was denied.");
    // The disk does not fall back to read-only: the source leaves the model and the pane, and its
    // key follows.
    EXPECT_TRUE(w.model->openSources().empty());
    EXPECT_TRUE(pane.levels().empty());
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.keyCount("device:sdx") == 0; }));
}

TEST(BrowserModelDevices, ALoopCardIsBrowsedReadOnlyThenWrittenAndGivenBack) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    TempDir dir;
    const fs::path image = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", dir / "card.img");
    fs::create_directories(dir / "host");
    OrvaneTesting::writeText(dir / "host" / "new.txt", "written through the card");
    {
        Window w;
        // Declared after the window and so destroyed before it; the card must be closed by then,
        // which the wait for its key ensures.
        OrvaneTesting::LoopDevice loop(image);
        w.devices->node = loop.node();
        const Disk card{loop.name(), "Card", 0};
        auto& left = w.model->leftPane();
        ASSERT_FALSE(Window::wait([&](Completion done) { left.openDevice(card, false, done); }));
        auto source = left.levels().back().source;
        std::vector<std::string> ids;
        for (const auto& p : source->partitions())
            ids.push_back(p.id);
        EXPECT_EQ(ids, (std::vector<std::string>{"FAT #0", "DH0", "DH1"}));
        ASSERT_NO_FATAL_FAILURE(copyIntoTheCardsDH0(w, source, dir / "host"));
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return w.keyCount("device:" + loop.name()) == 0; }));
        const auto calls = w.devices->recorded();
        EXPECT_EQ(calls.front(), "unmount " + loop.name());
        EXPECT_EQ(calls.back(), "mount " + loop.name());
    }
    // Read after the block, when the window and the loop device are gone, so the text can come
    // from nowhere but the image.
    EXPECT_EQ(dh0FileText(image, "new.txt"), "written through the card");
}

TEST(BrowserModelDevices, TheSystemsDiskAccessTakesAMountedCardAndGivesItBack) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::ScopedEnvironment loopCards("ORVANE_ADMIT_LOOP_DEVICES", "1");
    TempDir dir;
    const fs::path image = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", dir / "card.img");
    // A volume of the card that the system mounts: not every kernel mounts FAT, so the first
    // partition (34 MiB from 1 MiB on) holds ext4 here.
    const auto made = OrvaneTesting::runTool(
        {"mkfs.ext4", "-q", "-F", "-E", "offset=1048576", image.string(), "32M"}, "e2fsprogs", 60);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    fs::create_directories(dir / "host");
    OrvaneTesting::writeText(dir / "host" / "new.txt", "written through the system's disk access");
    {
        Window w(systemBrowserDeviceAccess());
        OrvaneTesting::LoopDevice loop(image, {.partitionScan = true});
        loop.mount(dir / "mounted", true, 1);
        ASSERT_TRUE(DeviceAccess::isDiskMounted(loop.name()));
        const Disk card = AppCoreTestSupport::listedCard(loop);
        auto& left = w.model->leftPane();
        // The first partition, shown first, holds no FAT: its error, and the card stays open for the
        // others.
        EXPECT_EQ(errorText(Window::wait([&](Completion done) { left.openDevice(card, false, done); })),
                  "invalid FAT32 boot sector signature: 0x0 (expected 0xAA55)");
        ASSERT_EQ(left.levels().size(), 1u);
        EXPECT_FALSE(DeviceAccess::isDiskMounted(loop.name())) << "taken from the system before it is read";
        ASSERT_NO_FATAL_FAILURE(copyIntoTheCardsDH0(w, left.levels().back().source, dir / "host"));
        ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return w.keyCount("device:" + loop.name()) == 0; }));
        // On Linux, O_EXCL without O_CREAT makes opening a block device fail while the system is
        // using it, for instance when it is mounted. A valid descriptor therefore shows that the
        // card was let go.
        const int exclusive = ::open(loop.node().c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
        EXPECT_GE(exclusive, 0) << "the card is no longer held: " << std::strerror(errno);
        if (exclusive >= 0)
            ::close(exclusive);
    }
    EXPECT_EQ(dh0FileText(image, "new.txt"), "written through the system's disk access");
}
