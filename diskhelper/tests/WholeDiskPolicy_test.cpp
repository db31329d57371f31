#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "diskhelper/kit/MountTable.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "testing/LoopDevice.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskHelperKit;
using OrvaneTesting::LoopDevice;

namespace {

std::string refusalText(dev_t number, bool admitLoop = true) {
    return wholeDiskRefusal(number, PolicyOptions{admitLoop}).value_or("(admitted)");
}

} // namespace

TEST(WholeDiskPolicy, MountTableLinesAreReadWithTheirEscapes) {
    const auto mounts = parseMountTable(
        "36 35 98:0 /mnt1 /mnt/my\\040card rw,noatime master:1 - ext4 /dev/sdb1 rw,errors=continue\n"
        "37 35 0:52 / /home rw shared:2 - btrfs /dev/sdc2 rw\n"
        "garbage line\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].device, makedev(98, 0));
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/my card");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[0].source, "/dev/sdb1");
    EXPECT_EQ(mounts[1].device, makedev(0, 52));
    EXPECT_EQ(mounts[1].source, "/dev/sdc2");
}

TEST(WholeDiskPolicy, SystemMountPointsAndDeviceKindsAreTold) {
    for (const char* point :
         {"/", "/boot", "/boot/efi", "/usr", "/var", "/var/lib/docker", "/home", "/home/ann"})
        EXPECT_TRUE(isSystemMountPoint(point)) << point;
    for (const char* point : {"/media/ann/CARD", "/mnt", "/homework", "/variety", "/run/media/x"})
        EXPECT_FALSE(isSystemMountPoint(point)) << point;

    const std::vector<std::pair<const char*, DeviceKind>> kinds = {
        {"sdb", DeviceKind::disk},           {"mmcblk0", DeviceKind::disk},
        {"nvme0n1", DeviceKind::disk},       {"loop7", DeviceKind::loop},
        {"loop10", DeviceKind::loop},        {"dm-0", DeviceKind::deviceMapper},
        {"md127", DeviceKind::softwareRaid}, {"zram0", DeviceKind::compressedRam},
        {"ram3", DeviceKind::ramDisk},       {"sr0", DeviceKind::optical},
        {"loopy", DeviceKind::disk},
    };
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(kindOfName(name), kind) << name;
}

TEST(WholeDiskPolicy, OnlyPlainWholeDisksWithSmallSectorsAreAdmitted) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(temp.sparseImage("card.img", 16 << 20));
    LoopDevice bigSectors(temp.sparseImage("4k.img", 16 << 20), {.sectorSize = 4096});
    const auto table = temp.sparseImage("partitioned.img", 8 << 20);
    OrvaneTesting::sfdiskWrite(table, "label: dos\nstart=2048, size=8192, type=83\n");
    LoopDevice partitioned(table, {.partitionScan = true});
    struct stat partition {};
    ASSERT_EQ(::stat((partitioned.node().string() + "p1").c_str(), &partition), 0) << "no partition node";

    EXPECT_EQ(refusalText(card.number()), "(admitted)");
    EXPECT_EQ(refusalText(card.number(), false), card.name() + " is a loop device, not a disk");
    EXPECT_EQ(refusalText(bigSectors.number()),
              bigSectors.name() + " has 4096-byte sectors; only disks with 512-byte sectors are supported");
    EXPECT_EQ(refusalText(partition.st_rdev), partitioned.name() + "p1 is a partition, not a whole disk");
    EXPECT_EQ(refusalText(partitioned.number()), "(admitted)");
    EXPECT_EQ(refusalText(makedev(4095, 4095)), "the kernel has no block device 4095:4095");

    const auto described = describeWholeDisk(partitioned.number());
    ASSERT_TRUE(described);
    EXPECT_EQ(described->name, partitioned.name());
    EXPECT_EQ(described->sizeBytes, 8 << 20);
    EXPECT_EQ(described->logicalSectorSize, 512);
    EXPECT_EQ(described->partitions, std::vector<dev_t>{partition.st_rdev});
    EXPECT_FALSE(describeWholeDisk(partition.st_rdev));
    EXPECT_EQ(wholeDiskContaining(partition.st_rdev), std::optional<dev_t>(partitioned.number()));
    EXPECT_EQ(wholeDiskContaining(partitioned.number()), std::optional<dev_t>(partitioned.number()));
}

TEST(WholeDiskPolicy, TheDiskHoldingTheRootVolumeIsRefused) {
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    if (major(root.st_dev) == 0)
        GTEST_SKIP() << "/ is not on a block device here (overlay or other virtual filesystem)";
    const auto disk = wholeDiskContaining(root.st_dev);
    ASSERT_TRUE(disk);
    const std::string name = blockDeviceName(*disk).value_or("?");
    EXPECT_EQ(refusalText(*disk).rfind(name + " holds a system volume (mounted at /", 0), 0u)
        << refusalText(*disk);
}

TEST(WholeDiskPolicy, AMountedVolumeIsSeenOnItsDisk) {
    ORVANE_REQUIRE_LOOP_DEVICES();
    OrvaneTesting::TempDir temp;
    LoopDevice card(OrvaneTesting::ext4Image(temp.path(), "ext4.img", 16 << 20));
    const auto mountPoint = temp / "mnt";
    card.mount(mountPoint);
    const auto disk = describeWholeDisk(card.number());
    ASSERT_TRUE(disk);
    EXPECT_EQ(mountPointsOf(*disk), std::vector<std::string>{mountPoint.string()});
    // Mounted elsewhere than a system place, it may still be read.
    EXPECT_EQ(refusalText(card.number()), "(admitted)");
}
