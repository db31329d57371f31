/*
 * Checks the reading and writing of the four primary MBR entries in sector 0. Byte patterns worked
 * out by hand pin down the format, hand-made sectors exercise parsing and the derived values
 * without the serialiser, and the sfdisk tool serves as an independent reader and writer. The
 * fixture cards at the end cover a table with an Amiga slot and one without.
 */
#include <gtest/gtest.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
// Builds a sector with one entry and a valid signature, independent of the serialiser. The index
// must be 0 to 3: the table starts at byte 446 with 16 bytes per entry, and index 4 would write
// past the sector.
Bytes sectorWithEntry(size_t index, uint8_t type, uint32_t start, uint32_t count) {
    Bytes s(512, 0);
    s[510] = 0x55;
    s[511] = 0xAA;
    size_t base = 446 + 16 * index;
    s[base + 4] = type;
    // Start and length are little-endian here, unlike the big-endian fields of the RDB blocks.
    writeLE32(s, start, base + 8);
    writeLE32(s, count, base + 12);
    return s;
}
} // namespace

TEST(MbrTable, SerialisesTheCardLayoutByteForByte) {
    Bytes sector = MBRPartitionTable::serialize({{0x80, 0x0C, 2048, 131072}, {0x00, 0x76, 133120, 1000000}});
    ASSERT_EQ(sector.size(), 512u);
    // Start 2048 is 0x800, stored as 00 08 00 00, and length 131072 is 0x20000, stored as 00 00 02
    // 00. The six CHS bytes stay zero because only the LBA fields are filled in.
    const Bytes entry0 = {0x80, 0, 0, 0, 0x0C, 0, 0, 0, 0x00, 0x08, 0, 0, 0, 0, 0x02, 0};
    // Start 133120 is 0x20800 and length 1000000 is 0xF4240, both with the low byte first.
    const Bytes entry1 = {0, 0, 0, 0, 0x76, 0, 0, 0, 0x00, 0x08, 0x02, 0, 0x40, 0x42, 0x0F, 0};
    EXPECT_EQ(Bytes(sector.begin() + 446, sector.begin() + 462), entry0);
    EXPECT_EQ(Bytes(sector.begin() + 462, sector.begin() + 478), entry1);
    // Slots that were not given are written as zeros, which parse reports as empty entries.
    EXPECT_EQ(Bytes(sector.begin() + 478, sector.begin() + 510), Bytes(32, 0));
    EXPECT_EQ(Bytes(sector.begin(), sector.begin() + 446), Bytes(446, 0));
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);

    auto table = MBRPartitionTable::parse(sector);
    // The parsed table has a place for all four slots, used or not, so an index is the slot number
    // on disk.
    ASSERT_EQ(table.partitions.size(), 4u);
    const auto& a = table.partitions[0];
    const auto& b = table.partitions[1];
    EXPECT_EQ(a.status, 0x80);
    EXPECT_EQ(a.partitionType, 0x0C);
    EXPECT_EQ(a.lbaStart, 2048u);
    EXPECT_EQ(a.lbaSectors, 131072u);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(b.partitionType, 0x76);
    EXPECT_EQ(b.lbaStart, 133120u);
    EXPECT_EQ(b.lbaSectors, 1000000u);
    // Joining the six fields with OR gives 0 only if every one of them is 0.
    for (const auto& e : {a, b})
        EXPECT_EQ(e.firstCHSHead | e.firstCHSSector | e.firstCHSCylinder | e.lastCHSHead | e.lastCHSSector |
                      e.lastCHSCylinder,
                  0);
    EXPECT_TRUE(table.partitions[2].isEmpty());
    EXPECT_TRUE(table.partitions[3].isEmpty());
    ASSERT_EQ(table.bootablePartitions().size(), 1u);
    EXPECT_EQ(table.bootablePartitions()[0], a);
    EXPECT_EQ(table.firstIndexOfType(0x76), 1u);
}

TEST(MbrTable, ParseErrorsNameTheFault) {
    // The length is checked before the signature, as the last signature byte does not exist in 511
    // bytes.
    auto shortErr = expectDiskError([] { MBRPartitionTable::parse(Bytes(511, 0)); });
    EXPECT_EQ(shortErr.kind(), AmigaDiskError::Kind::readFailed);
    EXPECT_STREQ(shortErr.what(), "read failed at offset 0, length 512: data too short for MBR (511 bytes)");

    Bytes reversed(512, 0);
    reversed[510] = 0xAA;
    reversed[511] = 0x55;
    auto sigErr = expectDiskError([&] { MBRPartitionTable::parse(reversed); });
    EXPECT_EQ(sigErr.kind(), AmigaDiskError::Kind::invalidMBRSignature);
    // The signature is read as a little-endian number: the swapped bytes AA 55 give 0x55AA, where
    // a valid sector gives 0xAA55.
    EXPECT_EQ(sigErr.payload().value, 0x55AAu);
    EXPECT_FALSE(MBRPartitionTable::hasSignature(reversed));

    // The entry would cover bytes 494 to 509, but the data ends at 499.
    auto entryErr = expectDiskError([] { MBRPartitionEntry::parse(Bytes(500, 0), 494); });
    EXPECT_STREQ(entryErr.what(),
                 "read failed at offset 494, length 16: MBR entry extends past data boundary");
}

TEST(MbrTable, EntryDerivedValues) {
    auto table = MBRPartitionTable::parse(sectorWithEntry(1, 0x0C, 2048, 1));
    EXPECT_TRUE(table.partitions[0].isEmpty());
    EXPECT_TRUE(table.partitions[2].isEmpty());
    EXPECT_TRUE(table.partitions[3].isEmpty());
    const auto& e = table.partitions[1];
    EXPECT_FALSE(e.isEmpty());
    EXPECT_EQ(e.startByte(), 1048576);
    // The end is the last byte inside the entry, not the one after it: 1048576 + 512 - 1.
    EXPECT_EQ(e.endByte(), 1049087);
    EXPECT_FALSE(e.isBootable());

    // Type 0 with sectors is not empty.
    EXPECT_FALSE(MBRPartitionTable::parse(sectorWithEntry(0, 0, 0, 5)).partitions[0].isEmpty());

    // A damaged entry whose end passes 32 bits neither wraps nor crashes.
    auto broken = MBRPartitionTable::parse(sectorWithEntry(0, 0x76, 0xFFFFFF00u, 0x200)).partitions[0];
    // 0xFFFFFF00 + 0x200 is 0x100000100, just past 32 bits.
    EXPECT_FALSE(broken.fitsIn32Bits());
    EXPECT_EQ(broken.endByte(), (int64_t(0xFFFFFF00u) + 0x200) * 512 - 1);
    // Such an entry lies within no disk, however large, even though its end in bytes fits in 64
    // bits.
    EXPECT_FALSE(broken.liesWithin(INT64_MAX));
    // The device size is a count, so 1049088 bytes just hold the last byte 1049087, and one byte
    // less does not.
    EXPECT_TRUE(e.liesWithin(1049088));
    EXPECT_FALSE(e.liesWithin(1049087));
}

TEST(MbrTablePeer, SfdiskReadsWhatWeWrite) {
    TempDir dir;
    // 1 GiB is 2,097,152 sectors, and the second entry ends exactly there: 133120 + 1964032.
    auto img = dir.sparseImage("card.img", int64_t(1) << 30);
    auto dev = BlockDevice::open(img);
    dev->writeBlock(MBRPartitionTable::serialize({{0x80, 0x0C, 2048, 131072}, {0x00, 0x76, 133120, 1964032}}),
                    0);
    // Flushed first, because sfdisk looks at the image file and not at this device object.
    dev->sync();

    auto table = sfdiskTable(img);
    EXPECT_EQ(table.label, "dos");
    ASSERT_EQ(table.partitions.size(), 2u);
    // sfdisk prints types in hexadecimal without a leading zero, so 0x0C appears as "c".
    EXPECT_EQ(table.partitions[0].type, "c");
    EXPECT_TRUE(table.partitions[0].bootable);
    EXPECT_EQ(table.partitions[0].start, 2048);
    EXPECT_EQ(table.partitions[0].size, 131072);
    EXPECT_EQ(table.partitions[1].type, "76");
    EXPECT_FALSE(table.partitions[1].bootable);
    EXPECT_EQ(table.partitions[1].start, 133120);
    EXPECT_EQ(table.partitions[1].size, 1964032);
}

TEST(MbrTablePeer, ReadsTablesSfdiskWrote) {
    TempDir dir;
    auto img = dir.sparseImage("disk.img", 64 << 20);
    // Primary FAT32 (bootable), an Amiga slice, and an extended container with a logical
    // partition: only the four primary slots are read, the extended entry is carried as type 5.
    sfdiskWrite(img, "label: dos\n"
                     "start=2048, size=20480, type=c, bootable\n"
                     "start=22528, size=40960, type=76\n"
                     "start=63488, size=40960, type=5\n"
                     "start=65536, size=8192, type=83\n");
    // Opened only after sfdisk is done, so the block read is the table it wrote.
    auto dev = BlockDevice::open(img, 512, true);
    auto table = MBRPartitionTable::parse(dev->readBlock(0));
    ASSERT_EQ(table.partitions.size(), 4u);
    EXPECT_EQ(table.partitions[0].partitionType, 0x0C);
    EXPECT_TRUE(table.partitions[0].isBootable());
    EXPECT_EQ(table.partitions[0].lbaStart, 2048u);
    EXPECT_EQ(table.partitions[0].lbaSectors, 20480u);
    EXPECT_EQ(table.partitions[1].partitionType, 0x76);
    EXPECT_EQ(table.partitions[1].lbaStart, 22528u);
    EXPECT_EQ(table.partitions[1].lbaSectors, 40960u);
    EXPECT_EQ(table.partitions[2].partitionType, 0x05);
    // The logical partition at 65536 is described inside the extended container and not in sector
    // 0, so the fourth slot stays empty.
    EXPECT_TRUE(table.partitions[3].isEmpty());
    EXPECT_EQ(table.firstIndexOfType(0x76), 1u);
    EXPECT_EQ(table.bootablePartitions().size(), 1u);
}

TEST(MbrTable, ReadsTheFixtureCards) {
    auto dev = BlockDevice::open(fixturePath("fat/card-mbr-fat32-rdb.img"), 512, true);
    auto table = MBRPartitionTable::parse(dev->readBlock(0));
    const auto& fat = table.partitions[0];
    const auto& amiga = table.partitions[1];
    EXPECT_EQ(fat.partitionType, 0x0C);
    EXPECT_TRUE(fat.isBootable());
    EXPECT_EQ(fat.lbaStart, 2048u);
    EXPECT_EQ(fat.lbaSectors, 69632u);
    EXPECT_EQ(amiga.partitionType, 0x76);
    // The Amiga slot starts where the FAT partition ends: 2048 + 69632 = 71680.
    EXPECT_EQ(amiga.lbaStart, 71680u);
    EXPECT_EQ(amiga.lbaSectors, 10080u);
    EXPECT_TRUE(amiga.liesWithin(dev->size()));

    auto only = BlockDevice::open(fixturePath("fat/card-mbr-fat32-only.img"), 512, true);
    auto onlyTable = MBRPartitionTable::parse(only->readBlock(0));
    // A type that is not in the table gives an empty optional, so slot 0 cannot be mistaken for
    // "not found".
    EXPECT_FALSE(onlyTable.firstIndexOfType(0x76).has_value());
    EXPECT_EQ(onlyTable.partitions[0].lbaStart, 2048u);
}
