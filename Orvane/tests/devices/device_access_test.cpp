/*
 * Checks how DeviceAccess opens, mounts and unmounts whole disks, with loop devices over image
 * files playing the cards. Each opening test takes a Disk as the list shows it, fills a
 * DeviceAccessEnvironment with the ways of opening it may use, and lets outcome() turn the
 * descriptor or the error into one string to compare. Shell scripts take the place of pkexec, so
 * no password dialog appears and each answer can be chosen. The environment holds a bare pointer
 * to its DiskHelperClient, so the client has to outlive it. The last test looks up the disk
 * beneath a file.
 */
#include "Orvane/core/devices/DeviceAccess.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/devices/DiskHelperClient.hpp"
#include "Orvane/core/devices/WholeDiskName.hpp"
#include "Orvane/core/devices/WriteTargetCheck.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "Orvane/tests/support/LoopCards.hpp"
#include "testing/DiskHelperProcess.hpp"
#include "testing/HangLimit.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
namespace fs = std::filesystem;
using AppCoreTestSupport::listedCard;
using DiskKit::FileDescriptor;
using OrvaneTesting::LoopDevice;

namespace {

// An environment without helper and without direct opens: pkexec is the only way.
DeviceAccessEnvironment pkexecOnly(const fs::path& pkexec, DiskHelperClient& noHelper) {
    DeviceAccessEnvironment environment;
    // Only the address is kept, so callers declare the client before the environment and keep it
    // alive until the open has returned.
    environment.helper = &noHelper;
    environment.directOpen = false;
    // The application's own rules let loop devices through. In the answers table a loop refusal
    // therefore comes from the helper that the script started without --allow-loop.
    environment.policy.admitLoopDevices = true;
    environment.pkexec.pkexec = pkexec;
    environment.pkexec.helper = ORVANE_DISKHELPER;
    environment.pkexec.wait = std::chrono::seconds(20);
    return environment;
}

// Writes `body` as a shell script that its owner may run and returns its path. Using a name again
// replaces the earlier script, which is how the answers table gives every case its own pkexec
// under one path.
fs::path script(const OrvaneTesting::TempDir& temp, const std::string& name, const std::string& body) {
    const fs::path path = temp / name;
    OrvaneTesting::writeText(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// Runs `open` and puts both endings into one string, so a table can hold success and failure side
// by side. A BrowserError becomes its text; another kind of exception passes through and fails the
// test. The descriptor closes on return, which the descriptor count in the answers table depends
// on.
std::string outcome(const std::function<FileDescriptor()>& open) {
    try {
        FileDescriptor fd = open();
        struct stat st {};
        ::fstat(fd.get(), &st);
        // The number comes from the descriptor itself and not from the path, so it shows which
        // device was really opened: the loop device with minor 3 gives "opened 7:3", the same form
        // as Disk::majMin.
        return "opened " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    } catch (const BrowserError& error) {
        return error.what();
    }
}

} // namespace

TEST(DeviceAccess, PkexecAnswersTable) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 8 << 20));
    const Disk disk = listedCard(card);
    DiskHelperClient noHelper((temp / "no-helper.sock").string());
    const std::string node = card.node().string();
    const std::string opened = "opened " + disk.majMin;
    struct Case {
        const char* name;
        std::string body;
        bool writable;
        std::string expected;
    };
    // In each script "$@" is the command pkexec was asked to run, so exec "$@" starts the helper
    // directly, without a password. Exit 126, or a failure with nothing but blanks on stderr,
    // counts as cancelled, and so does exit 0 without a descriptor. Other error text is shown with
    // the exit code and the node, and ", O_RDWR" is added for a writable open.
    const std::vector<Case> cases = {
        {"the real helper", "exec \"$@\" --allow-loop", true, opened},
        // Refused by the helper's rules after the password: what is wrong, not an authorisation.
        {"the helper refuses the disk", "exec \"$@\"", true,
         "Refused: " + node + ": " + card.name() + " is a loop device, not a disk"},
        {"exit 0, nothing passed", "exit 0", true, "Authorization was cancelled."},
        {"an error with a descriptor", "\"$@\" --allow-loop; echo 'polkit said no' >&2; exit 1", true,
         "Authorization to access the device failed: polkit said no (pkexec exit 1, " + node + ", O_RDWR)"},
        {"blank error text", "echo '   ' >&2; exit 1", false, "Authorization was cancelled."},
        {"dialog dismissed", "exit 126", true, "Authorization was cancelled."},
        {"not authorized", "echo 'Error executing command as another user: Not authorized' >&2; exit 127",
         false,
         "Authorization to access the device failed: Error executing command as another user: Not authorized "
         "(pkexec exit 127, " +
             node + ")"},
    };
    // Taken once the loop device and the client exist, so what they hold open is in both counts.
    // The case that passes a descriptor and then exits 1 matters most here: the open fails, yet
    // the descriptor received has to be closed.
    const size_t before = OrvaneTesting::openDescriptorCount(::getpid());
    for (const auto& c : cases) {
        const auto environment = pkexecOnly(script(temp, "pkexec", c.body), noHelper);
        EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(disk, c.writable, environment); }),
                  c.expected)
            << c.name;
    }
    EXPECT_EQ(OrvaneTesting::openDescriptorCount(::getpid()), before) << "a descriptor was left open";
    // A desktop without pkexec: what to do about it.
    EXPECT_EQ(
        outcome([&] {
            return DeviceAccess::openRawDevice(disk, true, pkexecOnly(temp / "no-pkexec", noHelper));
        }),
        "Authorization to access the device failed: " + (temp / "no-pkexec").string() +
            " cannot be started (No such file or directory). To open cards without a password, join the "
            "group orvane-disk (an administrator runs: usermod -aG orvane-disk USER) and log in again; or "
            "install pkexec (apt install pkexec) to open them with the administrator's password");

    // What pkexec is asked to run.
    const auto recorder =
        script(temp, "pkexec-args", "printf '%s\\n' \"$@\" > '" + (temp / "args").string() + "'");
    // The recorder writes one argument per line and exits 0 without passing a descriptor, so the
    // open itself fails and its outcome is ignored. A writable open gives four lines ending in
    // --writable, a read-only one the first three.
    for (const bool writable : {true, false}) {
        outcome([&] { return DeviceAccess::openRawDevice(disk, writable, pkexecOnly(recorder, noHelper)); });
        std::string expected = std::string(ORVANE_DISKHELPER) + "\n--open-once\n" + node + "\n";
        if (writable)
            expected += "--writable\n";
        const auto args = OrvaneTesting::readFile(temp / "args");
        EXPECT_EQ(std::string(args.begin(), args.end()), expected);
    }
}

TEST(DeviceAccess, WhatIsOpenedMustBeTheChosenDisk) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 8 << 20));
    LoopDevice other(temp.sparseImage("other.img", 8 << 20));
    DiskHelperClient noHelper((temp / "no-helper.sock").string());
    DeviceAccessEnvironment direct;
    direct.helper = &noHelper;
    direct.policy.admitLoopDevices = true;

    Disk disk = listedCard(card);
    EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(disk, true, direct); }),
              "opened " + disk.majMin);
    // The name now leads to another disk than the one chosen.
    disk.majMin = listedCard(other).majMin;
    // disk.id still names the first card while majMin is that of the other, so the node opens but
    // its number does not match. Without this comparison a write would go to whichever disk has
    // the name now.
    EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(disk, true, direct); }),
              "What was opened is not the disk " + disk.id + " (" + disk.majMin + ")");
    // The same card that opened above is now refused by the rules of the direct way, with the text
    // the helper uses for it as well.
    direct.policy.admitLoopDevices = false;
    EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(listedCard(card), false, direct); }),
              "Refused: " + card.node().string() + ": " + card.name() + " is a loop device, not a disk");
}

// A card reader keeps its name and reports its own serial whatever card is in it: a card of the same
// size put in its place looks like the chosen one in everything the list shows but the kernel's
// sequence number. Swapped before the open, or while the password is asked, it is not opened.
TEST(DeviceAccess, ACardSwappedForOneThatLooksTheSameIsNotOpened) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    DiskHelperClient noHelper((temp / "no-helper.sock").string());
    const fs::path cardFile = temp.sparseImage("card.img", 8 << 20);
    auto first = std::make_unique<LoopDevice>(cardFile);
    const Disk chosen = listedCard(*first);
    ASSERT_NE(chosen.diskSeq, 0u) << "this kernel does not number its disks";
    const fs::path node = first->node();
    // Another card in the same slot: the same file name and size behind the same node, which no
    // other test may take in between.
    auto swapCard = [&] {
        // Held from the detach until the node is attached again, because a free loop node could be
        // taken by another process in the meantime.
        OrvaneTesting::LoopDeviceLock slot;
        first->detach();
        fs::rename(cardFile, temp / "first.img");
        // The name has to be the same again, since a loop device is listed under the name of its
        // image file. The first card's file was renamed and not deleted, so the two cards are
        // separate files.
        temp.sparseImage("card.img", 8 << 20);
        return std::make_unique<LoopDevice>(cardFile, LoopDevice::Options{.node = node});
    };
    const std::string swapped = "The card in " + chosen.id +
                                " is not the one that was chosen: it was taken out or another card was put "
                                "in since. Choose the card again.";

    {
        auto second = swapCard();
        Disk now = listedCard(*second);
        EXPECT_NE(now.diskSeq, chosen.diskSeq);
        // With the sequence number made equal, the comparison below covers the other listed
        // properties. If it failed, the swap would be visible some other way and the refusals
        // after it would prove less.
        now.diskSeq = chosen.diskSeq;
        EXPECT_EQ(now, chosen) << "the list tells the cards apart by more than their sequence number";

        DeviceAccessEnvironment direct;
        direct.helper = &noHelper;
        direct.policy.admitLoopDevices = true;
        EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(chosen, true, direct); }), swapped);
        LsblkDiskService disks(OrvaneTesting::hangLimit(), true);
        try {
            // The write check has to notice the swap as well, from a fresh list and before
            // anything is opened. It reports it as diskChanged, the kind for a disk that is no
            // longer the chosen one.
            checkWriteTarget({chosen, std::nullopt, std::nullopt, true}, disks, direct.policy);
            ADD_FAILURE() << "the swapped card passed the write check";
        } catch (const WriteTargetRefusal& refusal) {
            EXPECT_EQ(refusal.kind(), WriteTargetRefusal::Kind::diskChanged) << refusal.what();
        }
        // The card in the slot now, chosen afresh, opens.
        EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(listedCard(*second), true, direct); }),
                  "opened " + chosen.majMin);
        // Keeps the second card attached after the block ends; from here on `first` is the card in
        // the slot, and `choice` is read from it.
        first = std::move(second);
    }

    // Swapped while the password dialog is open: found after the open.
    const Disk choice = listedCard(*first);
    const fs::path other = temp.sparseImage("other.img", 8 << 20);
    // This pkexec changes the card before it starts the helper. A detach can take effect after
    // losetup has returned, so the script waits until backing_file is gone from sysfs before it
    // attaches the other image to the same node. Exit 3 marks a failed swap and gives another
    // error text than the expected one, so a broken setup cannot pass for a detected swap.
    const auto pkexec = script(temp, "pkexec",
                               "losetup --detach " + node.string() +
                                   " || exit 3\n"
                                   "while [ -e /sys/block/" +
                                   chosen.id +
                                   "/loop/backing_file ]; do sleep 0.01; done\n"
                                   "losetup " +
                                   node.string() + " '" + other.string() +
                                   "' || exit 3\n"
                                   "exec \"$@\" --allow-loop");
    // The script frees the node and takes it again in its own process, so the test holds the lock
    // for it during the whole open.
    OrvaneTesting::LoopDeviceLock slot;
    EXPECT_EQ(
        outcome([&] { return DeviceAccess::openRawDevice(choice, true, pkexecOnly(pkexec, noHelper)); }),
        swapped);
}

// When the disk helper says no and asking for the password fails too, the user learns why the helper
// said no.
TEST(DeviceAccess, TheHelpersReasonIsShownWhenNoOtherWayOpensTheCard) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 8 << 20));
    const Disk disk = listedCard(card);
    // A real helper that is running but does not admit loop devices: its status is enabled and its
    // answer to this card is a refusal.
    OrvaneTesting::DiskHelperProcess strict(ORVANE_DISKHELPER, {.group = ::getgid(), .allowLoop = false});
    DiskHelperClient helper(strict.socketPath().string());
    ASSERT_EQ(helper.status(), DiskHelperStatus::enabled);
    const std::string refused =
        "Refused: " + card.node().string() + ": " + card.name() + " is a loop device, not a disk";
    struct Case {
        const char* what;
        fs::path pkexec;
        std::string expected;
    };
    // A pkexec that is missing or not authorized adds nothing the user can act on, so the helper's
    // refusal is shown. A dismissed dialog is the user's own decision and is reported as
    // cancelled, even though the helper had refused before.
    const std::vector<Case> cases = {
        {"no pkexec on this computer", temp / "no-pkexec", refused},
        {"pkexec not authorized",
         script(temp, "pkexec-no",
                "echo 'Error executing command as another user: Not authorized' >&2; exit 127"),
         refused},
        {"the password dialog dismissed", script(temp, "pkexec-dismissed", "exit 126"),
         "Authorization was cancelled."},
    };
    for (const auto& c : cases) {
        DeviceAccessEnvironment environment = pkexecOnly(c.pkexec, helper);
        environment.policy.admitLoopDevices = false;
        EXPECT_EQ(outcome([&] { return DeviceAccess::openRawDevice(disk, false, environment); }), c.expected)
            << c.what;
    }
}

TEST(DeviceAccess, UnmountsWithUmountAndGivesUpOnABusyVolume) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    // Attached but not mounted, to show that isDiskMounted answers for the disk named and not for
    // loop devices as a whole.
    LoopDevice untouched(temp.sparseImage("other.img", 16 << 20));
    const fs::path mountPoint = temp / "mnt";
    auto mount = [&] { card.mount(mountPoint); };
    DeviceAccessEnvironment environment;
    environment.udisksctl.clear(); // no system bus here: umount does it
    int pauses = 0;
    // Replaces the real pause, so the busy case does not wait 4.5 seconds, and checks the length
    // asked for each time.
    environment.sleep = [&](std::chrono::milliseconds delay, std::stop_token) {
        EXPECT_EQ(delay, std::chrono::milliseconds(1500));
        ++pauses;
    };

    mount();
    EXPECT_TRUE(DeviceAccess::isDiskMounted(card.name()));
    EXPECT_FALSE(DeviceAccess::isDiskMounted(untouched.name()));
    DeviceAccess::unmountDisk(card.name(), true, environment);
    EXPECT_FALSE(DeviceAccess::isDiskMounted(card.name()));
    EXPECT_EQ(pauses, 0);

    // A program working inside the volume keeps it busy: four rounds, then a clear refusal.
    mount();
    std::string error;
    {
        // Lives only as long as the unmount attempt. Its end frees the folder, but the volume must
        // still be mounted afterwards.
        OrvaneTesting::BusyFolder busy(mountPoint);
        try {
            DeviceAccess::unmountDisk(card.name(), true, environment);
        } catch (const BrowserError& e) {
            EXPECT_EQ(e.kind(), BrowserError::Kind::deviceUnmountFailed);
            error = e.what();
        }
    }
    // The pauses lie between the rounds, so four attempts make three of them. The count was still
    // 0 after the first unmount, which succeeded in its first round.
    EXPECT_EQ(pauses, 3);
    EXPECT_TRUE(error.starts_with("The disk could not be unmounted: umount: " + mountPoint.string()))
        << error;
    EXPECT_TRUE(
        error.ends_with(" — a volume on the card is busy (close file manager windows and programs that use "
                        "it), then click Refresh and retry."))
        << error;
    EXPECT_TRUE(DeviceAccess::isDiskMounted(card.name())) << "a busy volume is never forced off";
}

TEST(DeviceAccess, MountingWithoutUdisksIsLoggedAsSkipped) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 8 << 20));
    DeviceAccessEnvironment environment;
    environment.udisksctl.clear();
    std::vector<std::string> lines;
    // Without udisksctl this returns normally and throws nothing: mounting is skipped, and the log
    // line is the only trace of it.
    DeviceAccess::mountDisk(
        card.name(), [&](const std::string& line) { lines.push_back(line); }, environment);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(),
              "Mounting the volumes of " + card.name() + " skipped: udisksctl is not available.");
}

TEST(DeviceAccess, LoopDevicesAreListedAsCardsOnlyWhenAdmitted) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("my-card.img", 8 << 20));
    const Disk disk = listedCard(card);
    // A loop device has no model name to show, so the card is listed under the file name of its
    // image.
    EXPECT_EQ(disk.name, "my-card.img");
    EXPECT_TRUE(disk.isRemovable);
    EXPECT_TRUE(disk.isExternal);
    EXPECT_EQ(disk.sizeBytes, 8 << 20);
    EXPECT_EQ(disk.majMin, std::to_string(major(card.number())) + ":" + std::to_string(minor(card.number())));
    // The second argument decides whether loop devices are listed. The same card is absent with
    // false and present with true.
    LsblkDiskService plain(OrvaneTesting::hangLimit(), false);
    for (const Disk& other : plain.listDisks())
        EXPECT_NE(other.id, card.name());
    LsblkDiskService admitting(OrvaneTesting::hangLimit(), true);
    const auto external = DeviceAccess::listExternalDisks(admitting);
    EXPECT_TRUE(
        std::any_of(external.begin(), external.end(), [&](const Disk& d) { return d.id == card.name(); }));
}

TEST(WholeDiskName, IsTheLoopUnderAnExt4VolumeAndNoneOnTmpfs) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    card.mount(temp / "mnt");
    OrvaneTesting::writeText(temp / "mnt" / "image.img", "x");
    // The answer is the disk that holds the file's file system, here the loop device, and not the
    // disk where ext4.img itself is stored.
    EXPECT_EQ(wholeDiskName(temp / "mnt" / "image.img"), std::optional<std::string>(card.name()));

    // tmpfs has no block device beneath it, so there is no disk to name. The process id keeps test
    // runs at the same time from sharing the file in /dev/shm, which lies outside the TempDir and
    // is removed by hand.
    const fs::path onTmpfs = "/dev/shm/orvane-whole-disk-" + std::to_string(::getpid());
    OrvaneTesting::writeText(onTmpfs, "x");
    EXPECT_EQ(wholeDiskName(onTmpfs), std::nullopt);
    fs::remove(onTmpfs);
    // A path that does not exist gives no name and no exception, the same answer as for tmpfs.
    EXPECT_EQ(wholeDiskName(temp / "missing"), std::nullopt);
}
