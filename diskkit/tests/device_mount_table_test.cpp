/*
 * Feeds parseMountTable text in the mountinfo layout and compares the device number, mount point,
 * filesystem type and source it returns. A table of single lines covers escapes and optional
 * fields; a second text mixes broken lines with one good one, so that a bad line costs only
 * itself.
 */
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "diskkit/device/MountTable.hpp"

using namespace DiskKit;

// Lines as the kernel writes them into /proc/self/mountinfo: a space, tab, newline or backslash in
// a field comes as three octal digits, and any number of optional fields stand before the " - ".
TEST(DeviceMountTable, LinesAreReadWithTheirEscapesAndOptionalFields) {
    struct Case {
        const char* what;
        std::string line;
        dev_t device;
        std::string mountPoint, fsType, source;
    };
    // The doubled backslashes are C++ escapes: "\\040" is the four characters the kernel writes,
    // and the expected value holds the decoded space. In the last case \9 has no octal digit and
    // \47 has only two, so both stay as written.
    const std::vector<Case> cases{
        {"no optional field", "25 1 8:17 / /media/CARD rw,relatime - vfat /dev/sdb1 rw", makedev(8, 17),
         "/media/CARD", "vfat", "/dev/sdb1"},
        {"one optional field", "36 35 98:0 /mnt1 /mnt/my\\040card rw,noatime master:1 - ext4 /dev/sdb1 rw",
         makedev(98, 0), "/mnt/my card", "ext4", "/dev/sdb1"},
        {"three optional fields",
         "37 35 0:52 / /home rw shared:2 master:3 propagate_from:4 - btrfs /dev/sdc2 rw,space_cache",
         makedev(0, 52), "/home", "btrfs", "/dev/sdc2"},
        {"tab, newline and backslash", "40 25 7:0 / /mnt/a\\011b\\012c\\134d rw - iso9660 /dev/loop0 ro",
         makedev(7, 0), "/mnt/a\tb\nc\\d", "iso9660", "/dev/loop0"},
        {"escapes in the source and a subtype",
         "41 25 0:60 / /run/media/ann/My\\040Card rw shared:7 - fuse.sshfs ann@host:/my\\040files rw",
         makedev(0, 60), "/run/media/ann/My Card", "fuse.sshfs", "ann@host:/my files"},
        {"a dash within a name", "42 25 179:1 / /media/a-b rw - vfat /dev/mmcblk0p1 rw", makedev(179, 1),
         "/media/a-b", "vfat", "/dev/mmcblk0p1"},
        {"a backslash that starts no escape", "43 25 8:33 / /mnt/x\\9y\\47 rw - ext4 /dev/sdc1 rw",
         makedev(8, 33), "/mnt/x\\9y\\47", "ext4", "/dev/sdc1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mounts = parseMountTable(c.line);
        // ASSERT rather than EXPECT, because mounts[0] below would be out of bounds on an empty
        // result.
        ASSERT_EQ(mounts.size(), 1u);
        EXPECT_EQ(mounts[0].device, c.device);
        EXPECT_EQ(mounts[0].mountPoint, c.mountPoint);
        EXPECT_EQ(mounts[0].fsType, c.fsType);
        EXPECT_EQ(mounts[0].source, c.source);
    }

    // Lines that are not whole are skipped, and the good ones around them still read.
    const auto mounts = parseMountTable("garbage line\n"
                                        "\n"
                                        "44 25 8:49 / /mnt/one rw - ext4\n"
                                        "45 25 x:y / /mnt/two rw - ext4 /dev/sdd2 rw\n"
                                        "46 25 8:50 / /mnt/three rw shared:1 ext4 /dev/sdd2 rw\n"
                                        "47 25 8:51 /mnt/four rw - ext4 /dev/sdd3 rw\n"
                                        "48 25 8:52 / /mnt/five rw - ext4 /dev/sdd4 rw");
    // Only the last line is whole, and it ends without a newline. The numbered ones before it
    // lack, in turn, a source, a numeric device, the dash separator and one of the fields before
    // the mount options.
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/five");
    EXPECT_EQ(mounts[0].source, "/dev/sdd4");
}
