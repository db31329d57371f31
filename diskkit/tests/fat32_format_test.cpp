/*
 * Checks the FAT32 formatter from its arithmetic up to finished volumes. Layout results and
 * refusals are computed from sizes alone, without an image. One test then formats a volume at a
 * nonzero offset and reads single fields back at their byte positions, before FAT32Volume opens
 * the same device. The last one formats a range of sizes and lets fsck.fat and minfo judge the
 * result.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32BPB.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;

namespace {

constexpr int64_t MiB = 1048576;

// Turns the outcome into one string, so a test can compare acceptance and refusal alike. The error
// kind is checked on the way; a cluster size of 0 leaves the choice to the formatter.
std::string refusal(int64_t size, int64_t clusterSize = 0) {
    try {
        FAT32Formatter::layout(size, clusterSize);
    } catch (const AmigaDiskError& e) {
        EXPECT_EQ(e.kind(), AmigaDiskError::Kind::invalidGeometry);
        return e.payload().reason;
    }
    return "accepted";
}

// clock-ok: a fixed date, not the time of the run
std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value makes mktime work out daylight saving itself. The fields are local time, so
    // the expected directory stamps hold in any time zone.
    t.tm_isdst = -1;
    // clock-ok: a fixed date, not the time of the run
    return std::chrono::system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(ms);
}

} // namespace

TEST(Fat32Format, SizesAndRefusals) {
    auto l = FAT32Formatter::layout(256 * MiB, 0);
    EXPECT_EQ(l.sectorsPerCluster, 1u);
    EXPECT_EQ(l.sectorsPerFAT, 4033u);
    // 524288 sectors less 32 reserved and two tables of 4033 leave 516190 one-sector clusters.
    EXPECT_EQ(l.clusterCount, 516190u);
    EXPECT_EQ(FAT32Formatter::layout(513 * MiB, 0).sectorsPerCluster, 8u);
    // One byte below the threshold still gets one-sector clusters.
    EXPECT_EQ(FAT32Formatter::layout(513 * MiB - 1, 0).sectorsPerCluster, 1u);
    EXPECT_EQ(FAT32Formatter::layout(8192 * MiB, 0).sectorsPerCluster, 8u);
    EXPECT_EQ(FAT32Formatter::layout(8193 * MiB, 0).sectorsPerCluster, 16u);
    EXPECT_EQ(FAT32Formatter::layout(20000 * MiB, 0).sectorsPerCluster, 32u);
    EXPECT_EQ(FAT32Formatter::layout(40000 * MiB, 0).sectorsPerCluster, 64u);
    EXPECT_EQ(FAT32Formatter::layout(1024 * MiB, 4096).sectorsPerCluster, 8u);
    EXPECT_EQ(FAT32Formatter::layout(8192 * MiB, 65536).sectorsPerCluster, 128u);

    // 65536 sectors less 32 reserved and two tables of 504 leave 64496.
    EXPECT_EQ(refusal(32 * MiB),
              "FAT32 requires at least 65536 clusters (got 64496); use a smaller cluster size");
    // One byte less than 32 MiB holds only 65535 whole sectors, so the sector check answers before
    // clusters are counted.
    EXPECT_EQ(refusal(33554431), "FAT32 requires at least 65536 sectors (got 65535)");
    EXPECT_EQ(refusal(256 * MiB, 65537), "FAT32 format: invalid cluster size 65537");
    EXPECT_EQ(refusal(256 * MiB, 1000), "FAT32 format: invalid cluster size 1000");
    // 1536 is three whole sectors, but not a power of two.
    EXPECT_EQ(refusal(256 * MiB, 1536), "FAT32 format: invalid cluster size 1536");
    EXPECT_EQ(refusal(256 * MiB, -512), "FAT32 format: invalid cluster size -512");
    // The largest sector count a 32-bit field can hold is accepted; the next line asks for one
    // more.
    EXPECT_EQ(refusal(int64_t(0xFFFFFFFFull) * 512, 65536), "accepted");
    EXPECT_EQ(refusal(int64_t(0x100000000ull) * 512), "FAT32 supports at most 2^32-1 sectors");
    EXPECT_EQ(refusal(1024 * MiB, 65536),
              "FAT32 requires at least 65536 clusters (got 16381); use a smaller cluster size");
}

TEST(Fat32Format, FatAlwaysHoldsEveryCluster) {
    // Sizes around the ones where the FAT estimate falls one entry short.
    for (int64_t mib : {256, 513, 762, 1020, 1024, 4096, 8193}) {
        for (int64_t extra = 0; extra < 64 * 512; extra += 512) {
            auto l = FAT32Formatter::layout(mib * MiB + extra, 0);
            // A table sector holds 128 four-byte entries, and the first two entries stand for no
            // cluster, hence the 2 added.
            EXPECT_GE(uint64_t(l.sectorsPerFAT) * 128, uint64_t(l.clusterCount) + 2)
                << mib << " MiB + " << extra;
            uint64_t used = 32 + 2ull * l.sectorsPerFAT + uint64_t(l.clusterCount) * l.sectorsPerCluster;
            EXPECT_LE(used, l.totalSectors);
            // Bounds the waste as well, so a table that is far too large fails too. With
            // one-sector clusters, at most three sectors may be left over.
            EXPECT_LT(l.totalSectors - used, 2ull * l.sectorsPerCluster + 2) << "space wasted at " << mib;
        }
    }
}

TEST(Fat32Format, LabelSerialAndWrittenSectors) {
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    EXPECT_EQ(FAT32Formatter::labelBytes("boot/Partition"), bytes("BOOTPARTITI"));
    EXPECT_EQ(FAT32Formatter::labelBytes("my boot"), bytes("MY BOOT    "));
    EXPECT_EQ(FAT32Formatter::labelBytes(""), bytes("           "));
    EXPECT_EQ(FAT32Formatter::labelBytes("Été 7"), bytes("T 7        ")); // only ASCII goes into the field
    EXPECT_EQ(FAT32Formatter::labelBytes("Grüße"), bytes("GRSSE      ")); // full upper-casing
    auto now = localTime(2024, 3, 5, 14, 7, 9, 500);
    // The high half is 0x0E07 for 14:07 plus 0x07E8 for 2024, giving 0x15EF. The low half is
    // 0x0305 for 5 March plus 0x0932 for 9.50 seconds, giving 0x0C37.
    EXPECT_EQ(FAT32Formatter::serialNumber(now), 0x15EF0C37u);

    TempDir dir;
    auto dev = BlockDevice::open(dir.sparseImage("v.img", 256 * MiB + 4096));
    FAT32Formatter::format(dev, 4096, 256 * MiB, "my boot", now, 0x12345678);
    Bytes boot = dev->read(4096, 512);
    EXPECT_EQ(Bytes(boot.begin() + 67, boot.begin() + 71), (Bytes{0x78, 0x56, 0x34, 0x12}));
    // The volume starts at byte 4096, which is eight sectors into the device.
    EXPECT_EQ(readLE32(boot, 28), 8u); // hidden sectors
    // Sector 6 holds the backup boot sector, which must match the first one byte for byte.
    EXPECT_EQ(dev->read(4096 + 6 * 512, 512), boot);
    Bytes fsInfo = dev->read(4096 + 512, 512);
    // One less than the 516190 clusters, because the root folder occupies one.
    EXPECT_EQ(readLE32(fsInfo, 488), 516189u);
    EXPECT_EQ(readLE32(fsInfo, 0), 0x41615252u);
    // The second table follows the 32 reserved sectors and the first table. Byte 8 is entry 2, the
    // root folder's cluster, marked as the end of its chain.
    Bytes secondFat = dev->read(4096 + int64_t(32 + 4033) * 512, 12);
    EXPECT_EQ(readLE32(secondFat, 8), 0x0FFFFFFFu);
    Bytes label = dev->read(4096 + int64_t(32 + 2 * 4033) * 512, 32);
    EXPECT_EQ(Bytes(label.begin(), label.begin() + 11), bytes("MY BOOT    "));
    EXPECT_EQ(label[11], 0x08);
    // 14:07:09 packs as 14 * 2048 + 7 * 32 + 4, since seconds are stored in steps of two.
    EXPECT_EQ(readLE16(label, 22), 28900u);
    // The date packs as 44 * 512 + 3 * 32 + 5, with years counted from 1980.
    EXPECT_EQ(readLE16(label, 24), 22629u);

    FAT32Volume vol(dev, 4096, 256 * MiB);
    EXPECT_EQ(vol.fat().bpb().volumeLabel, "MY BOOT");
    EXPECT_EQ(vol.freeClusterCount(), 516189);
    EXPECT_TRUE(vol.listDirectory("").empty());
}

TEST(Fat32FormatPeer, SweepPassesFsckAndMinfo) {
    TempDir dir;
    struct Case {
        int64_t size;
        int64_t clusterSize;
    };
    const Case cases[] = {{256 * MiB, 0},   {513 * MiB, 0},      {762 * MiB, 0},       {1020 * MiB, 0},
                          {1024 * MiB, 0},  {4096 * MiB, 0},     {8193 * MiB, 0},      {33 * 1024 * MiB, 0},
                          {300 * MiB, 512}, {2048 * MiB, 16384}, {762 * MiB + 3584, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, cluster " + std::to_string(c.clusterSize));
        auto path = dir.sparseImage("sweep.img", c.size);
        // clock-ok: a timestamp written into the new volume
        FAT32Formatter::format(BlockDevice::open(path), 0, c.size, "Sweep", std::chrono::system_clock::now(),
                               std::nullopt, 63, 255, c.clusterSize);
        auto fsck = runTool({"fsck.fat", "-n", path.string()}, "dosfstools", 300);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
        auto info = runTool({"minfo", "-i", path.string(), "::"}, "mtools");
        EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
        // The next size reuses this name, so removing the image gives each pass a blank one and
        // keeps the large images from piling up.
        std::filesystem::remove(path);
    }
}
