/*
 * Checks how an image is recognised as either a bare RDB disk or an MBR card with an RDB inside
 * one of its slots. Images are built or taken from fixtures, opened through DiskImage, and the
 * layout variant that comes back is examined. The last test rewrites the partition table between
 * two openings to show that slot order decides.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
constexpr int64_t kLayout64MiB = 67108864;
}

TEST(LayoutDetect, BuiltImagesOfBothKinds) {
    TempDir dir;
    auto card = dir / "card.img";
    // The Amiga slice follows directly on the first partition: 2048 + 8192 = 10240.
    DiskBuilder::build(card, kLayout64MiB,
                       DiskLayout::mbrPlusRDB(2048, 8192, 10240, {{"DH0", KnownDosType::dos3, 0}}));
    // Inspection works on files nobody may write.
    ::chmod(card.c_str(), 0444);
    auto info = DiskImage::open(card);
    const auto* mbr = std::get_if<DiskInfo::MbrPlusRDB>(&info.layout);
    // get_if returns null for the other layout, so the test has to stop here before the pointer is
    // used.
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(mbr->rdbSlotIndex, 1);
    EXPECT_EQ(mbr->mbr.partitions[1].lbaStart, 10240u);
    EXPECT_EQ(info.rdb().partitionBlocks.at(0).driveName, "DH0");

    auto hdf = dir / "pure.hdf";
    DiskBuilder::build(hdf, kLayout64MiB, DiskLayout::pureRDB({{"DH5", KnownDosType::dos7, 0}}));
    auto pure = DiskImage::open(hdf);
    EXPECT_TRUE(std::holds_alternative<DiskInfo::PureRDB>(pure.layout));
    EXPECT_EQ(pure.rdb().partitionBlocks.at(0).driveName, "DH5");
}

TEST(LayoutDetect, FixtureImages) {
    auto card = DiskImage::open(fixturePath("fat/card-mbr-fat32-rdb.img"));
    const auto* mbr = std::get_if<DiskInfo::MbrPlusRDB>(&card.layout);
    ASSERT_NE(mbr, nullptr);
    EXPECT_EQ(mbr->rdbSlotIndex, 1);
    EXPECT_EQ(card.rdb().partitionBlocks.size(), 2u);

    auto hdf = DiskImage::open(fixturePath("amiga/hdf-rdb-2part.hdf"));
    EXPECT_TRUE(std::holds_alternative<DiskInfo::PureRDB>(hdf.layout));

    // A card with an MBR but no Amiga slot is reported as having no RDSK block, not as having a
    // bad MBR.
    auto err = expectDiskError([] { DiskImage::open(fixturePath("fat/card-mbr-fat32-only.img")); });
    EXPECT_STREQ(err.what(), "RDSK block not found in first 16 sectors");
}

TEST(LayoutDetect, FirstAmigaSlotWinsWithoutFallback) {
    TempDir dir;
    auto path = dir / "two.img";
    DiskBuilder::build(path, kLayout64MiB, DiskLayout::pureRDB({{"DH0", KnownDosType::dos3, 0}}));
    // Block 0 holds a valid RDSK block, yet an MBR with two 0x76 entries points elsewhere:
    // the first slot (empty) decides.
    {
        auto dev = BlockDevice::open(path);
        Bytes rdsk = dev->readBlock(0);
        // The second Amiga slot gets a valid RDSK block, while block 20000, where the first slot
        // starts, has none.
        dev->writeBlock(rdsk, 40000);
        Bytes mbr = MBRPartitionTable::serialize({{0, 0x76, 20000, 10000}, {0, 0x76, 40000, 10000}});
        // Keep the RDSK block intact: write only the table and signature area.
        dev->write(ByteView(mbr).subspan(446), 446);
    }
    // Valid RDSK blocks sit at 0 and at 40000, yet neither is tried once the first 0x76 slot has
    // failed.
    auto err = expectDiskError([&] { DiskImage::open(path); });
    EXPECT_EQ(err.kind(), AmigaDiskError::Kind::rdskNotFound);

    {
        auto dev = BlockDevice::open(path);
        Bytes mbr = MBRPartitionTable::serialize({{0, 0x76, 40000, 10000}, {0, 0x76, 20000, 10000}});
        // Only the order of the entries changes, and the same image now opens.
        dev->write(ByteView(mbr).subspan(446), 446);
    }
    // Just the RDSK block was copied to 40000, not the partition blocks it lists, so only the
    // chosen slot is checked here.
    auto info = DiskImage::open(path);
    const auto* slot = std::get_if<DiskInfo::MbrPlusRDB>(&info.layout);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->rdbSlotIndex, 0);
}
