/*
 * Builds Rigid Disk Block structures and checks how they serialize, parse and scan. The block
 * tests need no device: they compare big-endian fields at fixed offsets, parse the bytes back and
 * then damage them. The scan tests write blocks through CraftedDisk and let RigidDiskBlock::scan
 * follow the partition and file system lists. Links that loop or lead nowhere just end a list,
 * while damaged or unreadable blocks must raise an AmigaDiskError. The same scan also runs over
 * fixture images.
 */
#include <gtest/gtest.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
// A cylinder is 16 * 63 = 1008 sectors or 516096 bytes, and 67108864 / 516096 gives 130 whole
// cylinders, numbered 0 to 129. The last 16384 bytes belong to no cylinder.
const DiskGeometry kGeometry64MiB = DiskGeometry::fromSize(67108864, 512, 16, 63);

// Partitions for the scan tests: not bootable, priority 0, one sector per file system block.
// Nothing checks the cylinders against the disk, so a test may pass impossible ones.
PartitionBlock part(const std::string& name, uint32_t low, uint32_t high,
                    uint32_t dosType = KnownDosType::dos3) {
    return PartitionBlock::make(name, dosType, low, high, kGeometry64MiB, false, 0, 1, 0xFE0000, 0x7FFFFFFE,
                                false);
}

// A crafted slice: an RDSK block at `rdskIndex` whose partition list starts at `firstPart`,
// and the given blocks written where the test wants them.
struct CraftedDisk {
    // Members are destroyed in reverse order, so the device goes before the directory that holds
    // its image.
    TempDir dir;
    std::filesystem::path path;
    BlockDevicePtr dev;
    int64_t slice;

    // The default image is 4 MiB, 8192 blocks, although the RDSK written to it describes 64 MiB.
    // Partitions may therefore lie past the end of the image; the scan reads their blocks, not
    // their contents.
    explicit CraftedDisk(int64_t sliceStart = 0, int64_t size = 4 << 20) : slice(sliceStart) {
        path = dir.sparseImage("img", size);
        dev = BlockDevice::open(path);
    }
    // Both list heads are block numbers counted from the slice start, as `index` is; 0xFFFFFFFF
    // stands for an empty list.
    void rdsk(uint32_t index, uint32_t partList, uint32_t fshdList = 0xFFFFFFFF) {
        auto r = RigidDiskBlock::make(kGeometry64MiB, "VadozIrezEve", "Virtual Disk", "1.0");
        dev->writeBlock(r.serialize(partList, fshdList, 0), slice + index);
    }
    void put(const Bytes& block, uint32_t index) { dev->writeBlock(block, slice + index); }
};
} // namespace

// Pins the on-disk layout by offset, so a field that moves is caught even when serialize and parse
// move it together.
TEST(RdbBlocks, RdskSerialisesTheDocumentedLayout) {
    auto r = RigidDiskBlock::make(kGeometry64MiB, "VadozIrezEve", "Virtual Disk", "1.0");
    Bytes b = r.serialize(3, 0xFFFFFFFF, 4);
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(readBE32(b, 0), 0x5244534Bu);
    // The checksum covers this many longs, 64 * 4 = 256 bytes; a change beyond byte 255 would go
    // unnoticed.
    EXPECT_EQ(readBE32(b, 4), 64u);
    EXPECT_TRUE(verifyAmigaBlockChecksum(b));
    // Derived values follow from 130 cylinders of 1008 blocks. The RDB area takes the first two
    // cylinders, blocks 0 to 2 * 1008 - 1 = 2015 (offsets 128 and 132), which leaves cylinders 2
    // to 129 for partitions (offsets 136 and 140).
    const std::pair<size_t, uint32_t> fields[] = {
        {12, 7},          {16, 512},        {20, 7},          {24, 0xFFFFFFFF}, {28, 3},
        {32, 0xFFFFFFFF}, {36, 0xFFFFFFFF}, {60, 0xFFFFFFFF}, {64, 130},        {68, 63},
        {72, 16},         {76, 0},          {80, 129},        {128, 0},         {132, 2015},
        {136, 2},         {140, 129},       {144, 1008},      {152, 4},
    };
    for (auto [at, value] : fields)
        EXPECT_EQ(readBE32(b, at), value) << "offset " << at;
    // The vendor field is 8 bytes wide and cuts the longer name off without an error. The product
    // (16 bytes) and revision (4 bytes) are shorter than their fields and are padded with zeros.
    EXPECT_EQ(std::string(b.begin() + 160, b.begin() + 168), "VadozIre");
    EXPECT_EQ(std::string(b.begin() + 168, b.begin() + 180), "Virtual Disk");
    EXPECT_EQ(Bytes(b.begin() + 180, b.begin() + 184), Bytes(4, 0));
    EXPECT_EQ(std::string(b.begin() + 184, b.begin() + 187), "1.0");
    EXPECT_EQ(b[187], 0);

    auto back = RigidDiskBlock::parse(b);
    EXPECT_EQ(back.cylinders, 130u);
    EXPECT_EQ(back.rdbBlockHi, 2015u);
    EXPECT_EQ(back.partitionList, 3u);
    EXPECT_EQ(back.fileSysHdrList, 0xFFFFFFFFu);
    EXPECT_EQ(back.diskVendor, "VadozIre");
    EXPECT_EQ(back.diskProduct, "Virtual Disk");
    EXPECT_EQ(back.diskRevision, "1.0");
    EXPECT_EQ(back.byteOffset(2), 2 * 516096);

    auto shortErr = expectDiskError([&] { RigidDiskBlock::parse(ByteView(b).first(511)); });
    // The length in the message is the 512 bytes needed, not the 511 given.
    EXPECT_STREQ(shortErr.what(), "read failed at offset 0, length 512: RDSK block data too short");
    // Byte 200 lies inside the 256 summed bytes, so flipping one bit must break the checksum.
    b[200] ^= 1;
    EXPECT_EQ(expectDiskError([&] { RigidDiskBlock::parse(b); }).kind(),
              AmigaDiskError::Kind::rdskChecksumMismatch);
}

// Uses values that differ from the defaults of part(), so that a field which is dropped or swapped
// on the way through serialize and parse shows up.
TEST(RdbBlocks, PartitionBlockRoundTripAndDerivedValues) {
    std::string longName(40, 'N');
    auto p = PartitionBlock::make(longName, KnownDosType::pfs3, 2, 101, kGeometry64MiB, true, -5, 2, 0x1FE00,
                                  0xFFFFFFFE, true);
    Bytes b = p.serialize(0xFFFFFFFF);
    EXPECT_EQ(readBE32(b, 0), PartitionBlock::identifier);
    // The name is a length byte followed by at most 31 characters, so 40 letters are cut to 31 and
    // fill bytes 37 to 67.
    EXPECT_EQ(b[36], 31);
    EXPECT_EQ(std::string(b.begin() + 37, b.begin() + 68), std::string(31, 'N'));
    // The flags combine bootable (1) and no-mount (2).
    EXPECT_EQ(readBE32(b, 20), 3u);
    EXPECT_EQ(readBE32(b, 128), 16u);
    // The block size is stored in longs: 128 * 4 = 512 bytes. With the two sectors per block at
    // offset 144 the file system block becomes 1024 bytes.
    EXPECT_EQ(readBE32(b, 132), 128u);
    EXPECT_EQ(readBE32(b, 140), 16u);
    EXPECT_EQ(readBE32(b, 144), 2u);
    EXPECT_EQ(readBE32(b, 148), 63u);
    EXPECT_EQ(readBE32(b, 152), 2u);
    EXPECT_EQ(readBE32(b, 164), 2u);
    EXPECT_EQ(readBE32(b, 168), 101u);
    EXPECT_EQ(readBE32(b, 172), 30u);
    // The boot priority is signed and has to survive being stored as an unsigned long.
    EXPECT_EQ(int32_t(readBE32(b, 188)), -5);
    EXPECT_EQ(readBE32(b, 192), KnownDosType::pfs3);

    auto back = PartitionBlock::parse(b, 3);
    EXPECT_EQ(back.driveName, std::string(31, 'N'));
    EXPECT_TRUE(back.isBootable());
    EXPECT_TRUE(back.noMount());
    EXPECT_EQ(back.blockSize, 512u);
    EXPECT_EQ(back.fileSystemBlockSize, 1024u);
    EXPECT_EQ(back.sectorsPerCylinder(), 1008);
    EXPECT_EQ(back.sizeBytes(), 100 * 516096);
    // This RDB is left at its defaults: the 16 * 63 sectors per cylinder come from the partition's
    // own geometry.
    RigidDiskBlock rdb;
    EXPECT_EQ(back.startByteOffset(rdb), 2 * 516096);
    // The end is exclusive: the last cylinder is 101, so the range stops where cylinder 102
    // starts.
    EXPECT_EQ(back.endByteOffset(rdb), 102 * 516096);
    // The slice start is given in sectors, while the resulting range is in bytes from the start of
    // the device.
    EXPECT_EQ(back.deviceByteRange(133120),
              (PartitionByteRange{133120LL * 512 + 2 * 516096, 133120LL * 512 + 102 * 516096}));
    EXPECT_EQ(back.dosTypeFormatted(), "PFS\\3");
    EXPECT_EQ(back.dosTypeHex(), "0x50465303");

    // sizeBlock 0 reads as 128; inverted ranges give zero or negative sizes.
    auto zero = back;
    zero.sizeBlock = 0;
    EXPECT_EQ(zero.sizeBytes(), back.sizeBytes());
    // The size is (high - low + 1) cylinders in signed arithmetic: 1 - 2 + 1 = 0 here, and 0 - 2 +
    // 1 = -1 cylinder below. Unsigned arithmetic would turn the second into a huge size.
    zero.highCyl = 1;
    EXPECT_EQ(zero.sizeBytes(), 0);
    zero.highCyl = 0;
    EXPECT_EQ(zero.sizeBytes(), -516096);

    Bytes bad = b;
    bad[100] = 1;
    auto err = expectDiskError([&] { PartitionBlock::parse(bad, 9); });
    // The block number passed to parse serves the error text: 9 here, and byte offset 9 * 512 =
    // 4608 for the short block.
    EXPECT_STREQ(err.what(), "partition block checksum mismatch at block 9");
    EXPECT_STREQ(expectDiskError([&] { PartitionBlock::parse(ByteView(b).first(100), 9); }).what(),
                 "read failed at offset 4608, length 512: PART block too short");
}

// Pins which types each predicate accepts. Among the DOS types odd numbers count as FFS and even
// ones as OFS, except DOS\4, which is neither; international starts at 2 and long names at 6.
// PFS\4 shows that the PFS letters alone are not enough for isPFS3.
TEST(RdbBlocks, DosTypeTests) {
    struct Case {
        uint32_t type;
        bool pfs3, ffs, ofs, longNames, intl;
        const char* text;
    };
    const Case cases[] = {
        {0x444F5300, false, false, true, false, false, "DOS\\0"},
        {0x444F5301, false, true, false, false, false, "DOS\\1"},
        {0x444F5302, false, false, true, false, true, "DOS\\2"},
        {0x444F5303, false, true, false, false, true, "DOS\\3"},
        {0x444F5304, false, false, false, false, true, "DOS\\4"},
        {0x444F5305, false, true, false, false, true, "DOS\\5"},
        {0x444F5306, false, false, true, true, true, "DOS\\6"},
        {0x444F5307, false, true, false, true, true, "DOS\\7"},
        {0x50445303, true, false, false, false, false, "PDS\\3"},
        {0x50465301, true, false, false, false, false, "PFS\\1"},
        {0x50465304, false, false, false, false, false, "PFS\\4"},
        {0x53465300, false, false, false, false, false, "SFS\\0"},
        {0x00000000, false, false, false, false, false, "...\\0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KnownDosType::isPFS3(c.type), c.pfs3) << c.text;
        EXPECT_EQ(KnownDosType::isFFS(c.type), c.ffs) << c.text;
        EXPECT_EQ(KnownDosType::isOFS(c.type), c.ofs) << c.text;
        EXPECT_EQ(KnownDosType::isLongNameFS(c.type), c.longNames) << c.text;
        EXPECT_EQ(KnownDosType::isInternational(c.type), c.intl) << c.text;
        EXPECT_EQ(formatDosType(c.type), c.text);
    }
    // The hex form is not padded to eight digits.
    EXPECT_EQ(dosTypeHex(0x1F), "0x1F");
    // The first three bytes are shown as characters, with the filler for unprintable ones, and the
    // last byte as a number.
    EXPECT_EQ(formatDosType(0x00000000, '?'), "???\\0");
    EXPECT_EQ(formatDosType(0x44FF5303, '?'), "D?S\\3");
}

// The slice starts at block 100 and the RDSK sits at its block 3. The list head 5 and the link 6
// still count from the slice start, not from the RDSK.
TEST(RdbScan, FindsTheRdskWithinSixteenBlocks) {
    CraftedDisk disk(100);
    disk.rdsk(3, 5);
    disk.put(part("DH0", 2, 10).serialize(6), 5);
    disk.put(part("DH1", 11, 129, KnownDosType::dos7).serialize(0xFFFFFFFF), 6);
    auto r = RigidDiskBlock::scan(*disk.dev, 100);
    ASSERT_EQ(r.partitionBlocks.size(), 2u);
    EXPECT_EQ(r.partitionBlocks[0].driveName, "DH0");
    EXPECT_EQ(r.partitionBlocks[1].dosType, KnownDosType::dos7);
    ASSERT_NE(r.findPartition("DH1"), nullptr);
    EXPECT_EQ(r.findPartition("DH1")->lowCyl, 11u);
    // Drive names are matched with their case here.
    EXPECT_EQ(r.findPartition("dh1"), nullptr);

    CraftedDisk late;
    // Blocks 0 to 15 are searched, so index 16 is the first one out of reach.
    late.rdsk(16, 0xFFFFFFFF);
    EXPECT_STREQ(expectDiskError([&] { RigidDiskBlock::scan(*late.dev, 0); }).what(),
                 "RDSK block not found in first 16 sectors");
}

// A sound RDSK follows at block 2, but the scan must report the damaged one at block 1 instead of
// moving on to it.
TEST(RdbScan, BadRdskChecksumStopsTheSearch) {
    CraftedDisk disk;
    auto r = RigidDiskBlock::make(kGeometry64MiB, "V", "P", "R");
    Bytes broken = r.serialize(0xFFFFFFFF, 0xFFFFFFFF, 0);
    broken[100] = 0x55; // inside the 64 summed longs
    disk.put(broken, 1);
    disk.rdsk(2, 0xFFFFFFFF);
    auto err = expectDiskError([&] { RigidDiskBlock::scan(*disk.dev, 0); });
    EXPECT_EQ(err.kind(), AmigaDiskError::Kind::rdskChecksumMismatch);
    EXPECT_EQ(err.payload().block, 1);
    // `calculated` carries the long stored at byte 8 of the block, and `expected` the sum worked
    // out from its contents.
    EXPECT_EQ(err.payload().calculated, int32_t(readBE32(broken, 8)));
    EXPECT_EQ(err.payload().expected, computeAmigaBlockChecksum(broken));
}

// Each chain must end without an error and keep the partitions found up to the bad link, each of
// them once. In the two-block cycle 3 leads to 4 and 4 back to 3, which gives two partitions.
TEST(RdbScan, CraftedChainsEndCleanly) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> blocks; // (block, next)
        uint32_t listHead;
        size_t expectedCount;
    };
    // Only 0xFFFFFFFF marks the end of a list. 0xFFFFFFFE is an ordinary link whose block lies far
    // past the image.
    const Case cases[] = {
        {"points back to itself", {{3, 3}}, 3, 1},
        {"two-block cycle", {{3, 4}, {4, 3}}, 3, 2},
        {"points back to the RDSK block", {{3, 0}}, 3, 1},
        {"third link beyond the image", {{3, 4}, {4, 0x7FFFFFF0}}, 3, 2},
        {"link of 2^32-2 on a card slice", {{3, 0xFFFFFFFE}}, 3, 1},
    };
    for (const auto& c : cases) {
        CraftedDisk disk;
        disk.rdsk(0, c.listHead);
        int n = 0;
        for (auto [block, next] : c.blocks)
            disk.put(part("DH" + std::to_string(n++), 2, 3).serialize(next), block);
        auto r = RigidDiskBlock::scan(*disk.dev, 0);
        EXPECT_EQ(r.partitionBlocks.size(), c.expectedCount) << c.what;
    }
}

// A partition block the disk fails to read is a failing disk, never the end of the table: taken
// for the end, the partitions after it were missing from the table without a word.
TEST(RdbScan, ABlockTheDiskFailsToReadIsAnErrorNotTheEndOfTheTable) {
    CraftedDisk disk;
    disk.rdsk(0, 3);
    disk.put(part("DH0", 2, 3).serialize(4), 3);
    disk.put(part("DH1", 4, 5).serialize(5), 4);
    disk.put(part("DH2", 6, 7).serialize(0xFFFFFFFF), 5);
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        // The device is opened before arm(), so the fault is aimed at the scan and not at opening
        // the image.
        const auto device = BlockDevice::open(disk.path, 512, true);
        arm();
        try {
            const auto table = RigidDiskBlock::scan(*device, 0);
            // Two outcomes pass: all three partitions, or a readFailed that an injected fault
            // explains. A table of one or two partitions means a failed read was taken for the end
            // of the list.
            EXPECT_EQ(table.partitionBlocks.size(), 3u) << "call " << n;
        } catch (const AmigaDiskError& error) {
            EXPECT_EQ(error.kind(), AmigaDiskError::Kind::readFailed) << error.what();
            EXPECT_TRUE(HostIO::injectedKind().has_value()) << "failed without a fault: " << error.what();
        }
    });
}

// The header at block 5 leads to 6, and the one at 6 leads back to 5. Both are kept once and the
// walk stops.
TEST(RdbScan, LoopingFileSystemHeaderChainStops) {
    CraftedDisk disk;
    disk.rdsk(0, 0xFFFFFFFF, 5);
    auto h = FileSystemHeaderBlock::make(KnownDosType::pfs3, 0x00130002, "pfs", 7, 6, 7, 0, 0x180, 0, 0, 0,
                                         0xFFFFFFFF);
    disk.put(h.serialize(), 5);
    h.nextFileSystemHeaderBlock = 5;
    disk.put(h.serialize(), 6);
    auto r = RigidDiskBlock::scan(*disk.dev, 0);
    EXPECT_EQ(r.fileSystemHeaders.size(), 2u);
}

TEST(RdbScan, DamagedPartitionBlocksFailClearly) {
    {
        CraftedDisk disk;
        disk.rdsk(0, 3);
        disk.put(part("DH0", 2, 10).serialize(4), 3);
        Bytes bad = part("DH1", 11, 20).serialize(0xFFFFFFFF);
        // Byte 40 is inside the name field and under the checksum. One bad block fails the whole
        // scan, even though DH0 before it is sound.
        bad[40] ^= 0xFF;
        disk.put(bad, 4);
        auto err = expectDiskError([&] { RigidDiskBlock::scan(*disk.dev, 0); });
        EXPECT_EQ(err.kind(), AmigaDiskError::Kind::partitionBlockChecksumMismatch);
        EXPECT_EQ(err.payload().block, 4);
    }
    {
        // sizeBlock x 4 x sectors beyond 32 bits cannot describe a real block size.
        CraftedDisk disk;
        disk.rdsk(0, 3);
        auto p = part("DH0", 2, 10);
        // 0x40000000 longs * 4 = 2^32 bytes, one more than 32 bits can hold. The scan itself
        // refuses this block, unlike the next case.
        p.sizeBlock = 0x40000000;
        disk.put(p.serialize(0xFFFFFFFF), 3);
        auto err = expectDiskError([&] { RigidDiskBlock::scan(*disk.dev, 0); });
        EXPECT_EQ(err.kind(), AmigaDiskError::Kind::invalidGeometry);
    }
    {
        // Huge cylinder numbers and track sizes: the offsets report overflow instead of wrapping.
        CraftedDisk disk;
        disk.rdsk(0, 3);
        auto p = part("DH0", 0xFFFFFFF0, 0xFFFFFFFF);
        p.surfaces = 0xFFFFFFFF;
        p.blocksPerTrack = 0xFFFFFFFF;
        disk.put(p.serialize(0xFFFFFFFF), 3);
        // The scan accepts this block, as only its offsets are impossible. The error comes when a
        // range or size is asked for: surfaces * blocksPerTrack is already close to 2^64, past the
        // signed 64-bit range.
        auto r = RigidDiskBlock::scan(*disk.dev, 0);
        ASSERT_EQ(r.partitionBlocks.size(), 1u);
        const auto& got = r.partitionBlocks[0];
        auto err = expectDiskError([&] { got.deviceByteRange(0); });
        EXPECT_EQ(err.kind(), AmigaDiskError::Kind::partitionOffsetOverflow);
        EXPECT_EQ(err.payload().lowCyl, 0xFFFFFFF0u);
        EXPECT_EQ(expectDiskError([&] { got.sizeBytes(); }).kind(),
                  AmigaDiskError::Kind::partitionOffsetOverflow);
    }
}

TEST(RdbScan, ReadsTheFixtureDisks) {
    struct Case {
        const char* fixture;
        int64_t slice;
    };
    // Both images hold the same table, once at sector 0 and once in a slice at sector 71680 behind
    // an MBR, so the same expectations serve for both.
    for (auto c : {Case{"amiga/hdf-rdb-2part.hdf", 0}, Case{"fat/card-mbr-fat32-rdb.img", 71680}}) {
        auto dev = BlockDevice::open(fixturePath(c.fixture), 512, true);
        auto r = RigidDiskBlock::scan(*dev, c.slice);
        EXPECT_EQ(r.cylinders, 10u) << c.fixture;
        EXPECT_EQ(r.heads, 16u);
        EXPECT_EQ(r.sectors, 63u);
        ASSERT_EQ(r.partitionBlocks.size(), 2u) << c.fixture;
        const auto& dh0 = r.partitionBlocks[0];
        const auto& dh1 = r.partitionBlocks[1];
        EXPECT_EQ(dh0.driveName, "DH0");
        EXPECT_EQ(dh0.dosType, KnownDosType::dos3);
        EXPECT_EQ(dh0.lowCyl, 1u);
        EXPECT_EQ(dh0.highCyl, 4u);
        EXPECT_TRUE(dh0.isBootable());
        EXPECT_EQ(dh0.bootPriority, 5);
        EXPECT_EQ(dh1.driveName, "DH1");
        EXPECT_EQ(dh1.dosType, KnownDosType::dos7);
        EXPECT_EQ(dh1.lowCyl, 5u);
        EXPECT_EQ(dh1.highCyl, 9u);
        EXPECT_FALSE(dh1.isBootable());
        // DH1 ends with cylinder 9, so its exclusive end is at cylinder 10, moved by the slice
        // start in bytes.
        EXPECT_EQ(dh1.deviceByteRange(c.slice),
                  (PartitionByteRange{c.slice * 512 + 5 * 516096, c.slice * 512 + 10 * 516096}));
        ASSERT_EQ(r.fileSystemHeaders.size(), 1u);
        EXPECT_EQ(r.fileSystemHeaders[0].dosType, KnownDosType::pfs3);
        EXPECT_EQ(r.fileSystemHeaders[0].dosTypeFormatted(), "PFS\\3");
        EXPECT_EQ(r.fileSystemHeaders[0].fileSystemName(), "PFS3All");
    }
}
