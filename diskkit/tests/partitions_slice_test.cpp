/*
 * Finds the sectors at which Rigid Disk Blocks may start, from an explicit start or from the MBR
 * in the first block. resolveRDBSliceLBA gives one start and rdbSliceLBAs gives them all; both
 * fall back to 0 when the MBR is absent or has no Amiga entry. Crafted first blocks cover the
 * choices, and fixture images confirm them.
 */
#include <gtest/gtest.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
BlockDevicePtr imageWithFirstBlock(const TempDir& dir, const Bytes& block) {
    auto path = dir.sparseImage("img", 1 << 20);
    auto dev = BlockDevice::open(path);
    dev->writeBlock(block, 0);
    return dev;
}
} // namespace

TEST(SliceLocation, ExplicitStartNeedsNoRead) {
    TempDir dir;
    // An empty file: any read of it fails, so a result proves nothing was read.
    auto path = dir.sparseImage("empty", 0);
    auto dev = BlockDevice::open(path, 512, true);
    EXPECT_EQ(resolveRDBSliceLBA(*dev, 2048), 2048);
    EXPECT_EQ(expectDiskError([&] { resolveRDBSliceLBA(*dev); }).kind(), AmigaDiskError::Kind::readFailed);
    EXPECT_EQ(expectDiskError([&] { rdbSliceLBAs(*dev); }).kind(), AmigaDiskError::Kind::readFailed);
}

// The images are 1 MiB, 2048 sectors, so the Amiga slices listed lie past their end. The answers
// must come from the MBR entries alone, without looking for an RDSK there.
TEST(SliceLocation, FollowsTheMbr) {
    TempDir dir;
    struct Case {
        const char* what;
        Bytes first;
        int64_t resolved;
        std::vector<int64_t> all;
    };
    Bytes unparsable(512, 0); // signature present only in spirit: reversed bytes
    // A valid signature is 0x55 at byte 510 and 0xAA at 511. Swapped, the block counts as having
    // no MBR, and the disk is treated as starting with its RDB.
    unparsable[510] = 0xAA;
    unparsable[511] = 0x55;
    // With several 0x76 entries the first in table order is resolved, 133120 here, while the list
    // keeps both.
    const Case cases[] = {
        {"pure RDB", Bytes(512, 0), 0, {0}},
        {"reversed signature", unparsable, 0, {0}},
        {"two Amiga slices",
         MBRPartitionTable::serialize(
             {{0x80, 0x0C, 2048, 131072}, {0, 0x76, 133120, 100}, {0, 0x76, 2000000, 100}}),
         133120,
         {133120, 2000000}},
        {"FAT only", MBRPartitionTable::serialize({{0x80, 0x0C, 2048, 131072}}), 0, {0}},
    };
    for (const auto& c : cases) {
        auto dev = imageWithFirstBlock(dir, c.first);
        EXPECT_EQ(resolveRDBSliceLBA(*dev), c.resolved) << c.what;
        EXPECT_EQ(rdbSliceLBAs(*dev), c.all) << c.what;
    }
}

TEST(SliceLocation, FixtureCards) {
    auto card = BlockDevice::open(fixturePath("fat/card-mbr-fat32-rdb.img"), 512, true);
    EXPECT_EQ(resolveRDBSliceLBA(*card), 71680);
    EXPECT_EQ(rdbSliceLBAs(*card), std::vector<int64_t>{71680});
    auto fatOnly = BlockDevice::open(fixturePath("fat/card-mbr-fat32-only.img"), 512, true);
    // A card with only a FAT32 entry also gives 0, so the result does not promise that an RDB
    // exists there.
    EXPECT_EQ(resolveRDBSliceLBA(*fatOnly), 0);
    auto hdf = BlockDevice::open(fixturePath("amiga/hdf-rdb-2part.hdf"), 512, true);
    EXPECT_EQ(rdbSliceLBAs(*hdf), std::vector<int64_t>{0});
}
