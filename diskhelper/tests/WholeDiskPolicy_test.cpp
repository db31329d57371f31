/*
 * These tests check which block devices are admitted as whole disks and with what words the others
 * are refused. Rules on names and attachment run against plain strings and made-up sysfs folder
 * trees, so they need no hardware. Rules that need the kernel's view run on loop devices over
 * temporary images and on the disk that holds this machine's root volume. A refusal is an optional
 * text, and its absence means the device is admitted.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "diskkit/device/MountTable.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskHelperKit;
using OrvaneTesting::LoopDevice;

namespace {

// Loop devices are admitted by default here because they stand in for real disks; without that
// option their kind alone would refuse them.
std::string refusalText(dev_t number, bool admitLoop = true) {
    return wholeDiskRefusal(number, PolicyOptions{admitLoop}).value_or("(admitted)");
}

} // namespace

TEST(WholeDiskPolicy, SystemMountPointsAndDeviceKindsAreTold) {
    // A system place covers the folders below it, but only at a path separator: /home/ann counts
    // and /homework does not. The root counts only as itself, or /mnt and /media would be system
    // places too.
    for (const char* point :
         {"/", "/boot", "/boot/efi", "/usr", "/var", "/var/lib/docker", "/home", "/home/ann"})
        EXPECT_TRUE(DiskKit::isSystemMountPoint(point)) << point;
    for (const char* point : {"/media/ann/CARD", "/mnt", "/homework", "/variety", "/run/media/x"})
        EXPECT_FALSE(DiskKit::isSystemMountPoint(point)) << point;

    // A kind needs the whole name to match its pattern, so sdb1, mmcblk0boot0 and loopy fall to
    // other although they begin like a disk.
    const std::vector<std::pair<const char*, DeviceKind>> kinds = {
        {"sdb", DeviceKind::scsiDisk},       {"sdaa", DeviceKind::scsiDisk},
        {"mmcblk0", DeviceKind::cardSlot},   {"mmcblk12", DeviceKind::cardSlot},
        {"mmcblk0boot0", DeviceKind::other}, {"mmcblk0rpmb", DeviceKind::other},
        {"nvme0n1", DeviceKind::other},      {"nbd0", DeviceKind::other},
        {"pmem0", DeviceKind::other},        {"vda", DeviceKind::other},
        {"loop7", DeviceKind::loop},         {"loop10", DeviceKind::loop},
        {"loopy", DeviceKind::other},        {"dm-0", DeviceKind::deviceMapper},
        {"md127", DeviceKind::softwareRaid}, {"zram0", DeviceKind::compressedRam},
        {"ram3", DeviceKind::ramDisk},       {"sr0", DeviceKind::optical},
        {"sdb1", DeviceKind::other},
    };
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(kindOfName(name), kind) << name;
}

// The facts the disk list shows, read from folder trees laid out as /sys/devices lays them out.
TEST(WholeDiskPolicy, AttachmentIsReadAsTheDiskListReadsIt) {
    OrvaneTesting::TempDir sys;
    struct Case {
        const char* what;
        std::string disk;                                            // below devices/
        std::vector<std::pair<std::string, std::string>> attributes; // file below devices/, text
        // The first is the disk's own flag. The second also turns true when the USB device above
        // the disk calls itself removable, as the first case shows with a disk flag of 0.
        bool removable, hotplug;
        std::string transport;
        // True for USB and card slots whatever the flags say, and for a disk on another bus when
        // its own removable flag is 1.
        bool external;
    };
    // The folder of the USB device, several levels above the disk; its removable file holds a
    // word, while the disk's holds 0 or 1.
    const std::string usbPort = "pci0000:00/0000:00:14.0/usb2/2-1";
    const std::string usbDisk = usbPort + "/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    const std::string sata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/";
    const std::vector<Case> cases = {
        {"a USB stick",
         usbDisk,
         {{usbDisk + "/removable", "0"}, {usbPort + "/removable", "removable"}},
         false,
         true,
         "usb",
         true},
        {"a USB disk on a fixed port",
         usbDisk,
         {{usbDisk + "/removable", "0"}, {usbPort + "/removable", "fixed"}},
         false,
         false,
         "usb",
         true},
        {"an internal SATA disk", sata + "sda", {{sata + "sda/removable", "0"}}, false, false, "", false},
        {"a card reader inside the computer",
         sata + "sdc",
         {{sata + "sdc/removable", "1"}},
         true,
         true,
         "",
         true},
        {"an SD card slot",
         "platform/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0",
         {{"platform/fe340000.mmc/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/removable", "0"}},
         false,
         false,
         "mmc",
         true},
        {"an NVMe disk",
         "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1",
         {{"pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1/removable", "0"}},
         false,
         false,
         "",
         false},
    };
    for (const auto& c : cases) {
        // Each case has a tree of its own, so attributes written for one disk cannot reach another
        // that uses the same path.
        const auto root = sys / c.what;
        // The attribute files lie in the disk's folder or in one above it, so creating this path
        // makes every folder they need.
        std::filesystem::create_directories(root / "devices" / c.disk);
        // sysfs ends its values with a newline, so the reader has to cope with one here too.
        for (const auto& [file, text] : c.attributes)
            OrvaneTesting::writeText(root / "devices" / file, text + "\n");
        const auto attachment = attachmentOf(root / "devices" / c.disk);
        EXPECT_EQ(attachment.removable, c.removable) << c.what;
        EXPECT_EQ(attachment.hotplug, c.hotplug) << c.what;
        EXPECT_EQ(attachment.transport, c.transport) << c.what;
        EXPECT_EQ(attachment.isExternalOrRemovable(), c.external) << c.what;
    }
}

// Which disks are cards, from folder trees laid out as /sys/devices lays them out: every card slot
// says removable 0, an eMMC soldered on the board included.
TEST(WholeDiskPolicy, CardSlotsHoldCardsOnlyWhenTheCardIsAnSdCardOrRemovable) {
    OrvaneTesting::TempDir sys;
    // The folder of the card itself: its type file lies here, and the disk two levels further down
    // under block/.
    const std::string slots = "platform/fe340000.mmc/mmc_host/mmc0/mmc0:0001/";
    const std::string usbPort = "pci0000:00/0000:00:14.0/usb2/2-1";
    const std::string sata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/";
    const std::string onlyCards =
        ": only disks in card slots and USB, external or removable disks are opened";
    struct Case {
        const char* what;
        std::string disk;                                            // below devices/
        std::vector<std::pair<std::string, std::string>> attributes; // file below devices/, text
        // An eMMC shows its boot areas as disks of their own next to the main one, named after it
        // with boot0 or boot1 added.
        std::vector<std::string> siblings;                           // other disks beside it, below devices/
        bool admitLoop;
        std::string expected;
    };
    // One boot area is enough to make a disk a built-in eMMC, even against a type of SD. Failing
    // that, type SD admits the disk, and with any other type or none the removable flag decides.
    const std::vector<Case> cases = {
        {"an SD card", slots + "block/mmcblk0", {{slots + "type", "SD"}}, {}, false, "(admitted)"},
        {"an eMMC by its type",
         slots + "block/mmcblk0",
         {{slots + "type", "MMC"}},
         {},
         false,
         "mmcblk0 is a built-in eMMC, not a card" + onlyCards},
        {"an eMMC by its boot areas",
         slots + "block/mmcblk2",
         {},
         {slots + "block/mmcblk2boot0", slots + "block/mmcblk2boot1"},
         false,
         "mmcblk2 is a built-in eMMC, not a card" + onlyCards},
        {"an SD card claiming boot areas",
         slots + "block/mmcblk0",
         {{slots + "type", "SD"}},
         {slots + "block/mmcblk0boot1"},
         false,
         "mmcblk0 is a built-in eMMC, not a card" + onlyCards},
        {"an SDIO slot",
         slots + "block/mmcblk1",
         {{slots + "type", "SDIO"}},
         {},
         false,
         "mmcblk1 is not an SD card (the slot reports \"SDIO\") and not removable" + onlyCards},
        {"a slot without a type",
         slots + "block/mmcblk1",
         {},
         {},
         false,
         "mmcblk1 is not an SD card (the slot reports no type) and not removable" + onlyCards},
        {"a removable card of no known type",
         slots + "block/mmcblk1",
         {{slots + "block/mmcblk1/removable", "1"}},
         {},
         false,
         "(admitted)"},
        {"a USB stick",
         usbPort + "/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb",
         {{usbPort + "/removable", "removable"}},
         {},
         false,
         "(admitted)"},
        {"an internal SATA disk",
         sata + "block/sda",
         {{sata + "block/sda/removable", "0"}},
         {},
         false,
         "sda is an internal disk" + onlyCards},
        {"a loop device", "virtual/block/loop3", {}, {}, false, "loop3 is a loop device, not a disk"},
        {"a loop device for tests", "virtual/block/loop3", {}, {}, true, "(admitted)"},
    };
    for (const auto& c : cases) {
        const auto devices = sys / c.what / "devices";
        std::filesystem::create_directories(devices / c.disk);
        // In sysfs the device link of a disk leads to the folder of its hardware. The target is
        // resolved from the disk's own folder, so from block/mmcblk0 two steps up reach the card's
        // folder, and device/type reads the type file written there.
        if (c.disk.starts_with(slots))
            std::filesystem::create_directory_symlink("../..", devices / c.disk / "device");
        for (const auto& [file, text] : c.attributes)
            OrvaneTesting::writeText(devices / file, text + "\n");
        // The siblings stay empty folders; their names alone are what the rule goes by.
        for (const auto& sibling : c.siblings)
            std::filesystem::create_directories(devices / sibling);
        EXPECT_EQ(notACardRefusal(devices / c.disk, PolicyOptions{c.admitLoop}).value_or("(admitted)"),
                  c.expected)
            << c.what;
    }
}

TEST(WholeDiskPolicy, OnlyPlainWholeDisksWithSmallSectorsAreAdmitted) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    // The images live in the temporary folder, which is declared first and so destroyed after the
    // loop devices that use it.
    LoopDevice card(temp.sparseImage("card.img", 16 << 20));
    LoopDevice bigSectors(temp.sparseImage("4k.img", 16 << 20), {.sectorSize = 4096});
    const auto table = temp.sparseImage("partitioned.img", 8 << 20);
    // Start and size are in 512-byte sectors: the partition covers 2048 to 10239 of the 16384 in 8
    // MiB. The table must be in the image before the loop device is attached, since the partition
    // scan happens then.
    OrvaneTesting::sfdiskWrite(table, "label: dos\nstart=2048, size=8192, type=83\n");
    LoopDevice partitioned(table, {.partitionScan = true});
    struct stat partition {};
    // The loop name ends in a digit, so the kernel puts a p before the partition number. Below,
    // st_rdev is the number of the device this node stands for, while st_dev would be that of the
    // filesystem holding the node.
    ASSERT_EQ(::stat((partitioned.node().string() + "p1").c_str(), &partition), 0) << "no partition node";

    EXPECT_EQ(refusalText(card.number()), "(admitted)");
    EXPECT_EQ(refusalText(card.number(), false), card.name() + " is a loop device, not a disk");
    EXPECT_EQ(refusalText(bigSectors.number()),
              bigSectors.name() + " has 4096-byte sectors; only disks with 512-byte sectors are supported");
    EXPECT_EQ(refusalText(partition.st_rdev), partitioned.name() + "p1 is a partition, not a whole disk");
    // Having partitions does not count against a disk; only the partition itself is refused.
    EXPECT_EQ(refusalText(partitioned.number()), "(admitted)");
    // 4095 is the highest major number Linux can hold, and no device is expected there.
    EXPECT_EQ(refusalText(makedev(4095, 4095)), "the kernel has no block device 4095:4095");
    // This machine's compressed RAM disk, when it has one: a kind no card ever is.
    struct stat zram {};
    if (::stat("/dev/zram0", &zram) == 0 && S_ISBLK(zram.st_mode))
        EXPECT_EQ(refusalText(zram.st_rdev), "zram0 is a compressed RAM disk");

    const auto described = describeWholeDisk(partitioned.number());
    ASSERT_TRUE(described);
    EXPECT_EQ(described->name, partitioned.name());
    EXPECT_EQ(described->sizeBytes, 8 << 20);
    EXPECT_EQ(described->logicalSectorSize, 512);
    EXPECT_EQ(described->partitions, std::vector<dev_t>{partition.st_rdev});
    // A partition has no description as a whole disk, but wholeDiskContaining leads from it to its
    // disk and from a disk to itself.
    EXPECT_FALSE(describeWholeDisk(partition.st_rdev));
    EXPECT_EQ(wholeDiskContaining(partition.st_rdev), std::optional<dev_t>(partitioned.number()));
    EXPECT_EQ(wholeDiskContaining(partitioned.number()), std::optional<dev_t>(partitioned.number()));
}

TEST(WholeDiskPolicy, TheDiskHoldingTheRootVolumeIsRefused) {
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    // Major 0 is what the kernel gives filesystems without a block device of their own, so there
    // is no disk to look up.
    if (major(root.st_dev) == 0)
        GTEST_SKIP() << "/ is not on a block device here (overlay or other virtual filesystem)";
    // Here st_dev is the right number, since it names the device the root filesystem lies on.
    const auto disk = wholeDiskContaining(root.st_dev);
    ASSERT_TRUE(disk);
    const std::string name = blockDeviceName(*disk).value_or("?");
    // Searching backwards from position 0 tests for a prefix. The text is cut right after the
    // mount point because what follows depends on the machine.
    EXPECT_EQ(refusalText(*disk).rfind(name + " holds a system volume (mounted at /", 0), 0u)
        << refusalText(*disk);
}

TEST(WholeDiskPolicy, AMountedVolumeIsSeenOnItsDisk) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    // The filesystem fills the whole device with no partition table, so the mount belongs to the
    // disk's own number and not to a partition.
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    const auto mountPoint = temp / "mnt";
    card.mount(mountPoint);
    // The mount has to come before this, as the mount points are looked up for the disk described
    // here.
    const auto disk = describeWholeDisk(card.number());
    ASSERT_TRUE(disk);
    EXPECT_EQ(mountPointsOf(*disk), std::vector<std::string>{mountPoint.string()});
    // Mounted elsewhere than a system place, it may still be read.
    EXPECT_EQ(refusalText(card.number()), "(admitted)");
}
