/*
 * Splits a disk with several partitions into plans for one-partition images, and recovers
 * partition blocks that no list links. A plan holds a rewritten RDB area as its header and says
 * which bytes of the source follow it; writePlan carries one out so that the result can be scanned
 * and read by a second program. Damaged disks are made by rewriting single blocks of
 * threePartitionDisk with valid checksums, so that the planning and not the parsing has to refuse
 * them.
 */
#include <gtest/gtest.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/FileSystemRegistrar.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/partitions/SinglePartitionRDB.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PartitionPeers.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
using SinglePartitionRDB::PlanError;

namespace {
constexpr int64_t kSingle64MiB = 67108864;
// 16 heads * 63 sectors * 512 bytes.
constexpr int64_t kCylinder = 516096;

// Sizes are in cylinders and 0 takes the rest: DH0 gets 2 to 101, DH1 102 to 121 and DH2 122 to
// 129. Their partition blocks are 3, 4 and 5, numbers the tests below rely on.
std::filesystem::path threePartitionDisk(const TempDir& dir) {
    auto path = dir / "three.hdf";
    DiskBuilder::build(path, kSingle64MiB,
                       DiskLayout::pureRDB({{"DH0", KnownDosType::dos3, 100, true},
                                            {"DH1", KnownDosType::pfs3, 20},
                                            {"DH2", KnownDosType::dos7, 0}}));
    return path;
}

template <typename F> PlanError expectPlanError(F&& f) {
    try {
        f();
    } catch (const PlanError& e) {
        return e;
    }
    ADD_FAILURE() << "no PlanError thrown";
    return PlanError::badGeometry("<nothing thrown>");
}

// Writes the image a plan describes.
void writePlan(BlockDevice& source, const SinglePartitionRDB::Plan& plan, const std::filesystem::path& out) {
    BlockDevice::createBlank(out, plan.outputSize);
    BlockDevice dest(out, 512, false);
    dest.write(plan.header, 0);
    // Copies in pieces of 1 MiB, so memory use does not grow with the partition. The last piece is
    // shorter: the 10321920 bytes of DH1 make nine full pieces and one of 884736.
    for (int64_t done = 0; done < plan.length; done += 1 << 20) {
        int64_t n = std::min<int64_t>(1 << 20, plan.length - done);
        dest.write(source.read(plan.sourceOffset + done, n), plan.destinationOffset + done);
    }
}
} // namespace

TEST(SinglePartitionPlans, OnePlanPerPartition) {
    TempDir dir;
    auto path = threePartitionDisk(dir);
    {
        // The inner scope closes this device before the disk is opened again for planning.
        auto dev = BlockDevice::open(path);
        FileSystemRegistrar::addFileSystem(*dev, 0, pseudoRandomBytes(3000, 4), KnownDosType::pfs3, "pfs",
                                           std::nullopt, false);
    }
    auto dev = BlockDevice::open(path, 512, true);
    auto plans = SinglePartitionRDB::plans(*dev, 0);
    ASSERT_EQ(plans.size(), 3u);
    const struct {
        const char* name;
        uint32_t low, high, block;
    } expected[] = {{"DH0", 2, 101, 3}, {"DH1", 102, 121, 4}, {"DH2", 122, 129, 5}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& plan = plans[i];
        const auto& e = expected[i];
        EXPECT_EQ(plan.driveName, e.name);
        EXPECT_EQ(plan.header.size(), 2016u * 512); // rdbBlockHi 2015
        // The RDB area is two cylinders, whatever the partition's place on the source.
        EXPECT_EQ(plan.destinationOffset, 2 * kCylinder);
        EXPECT_EQ(plan.sourceOffset, int64_t(e.low) * kCylinder);
        EXPECT_EQ(plan.length, int64_t(e.high - e.low + 1) * kCylinder);
        // The output is the partition plus the two cylinders of the RDB area: for DH1, 121 - 102 +
        // 3 = 22 cylinders.
        EXPECT_EQ(plan.outputSize, int64_t(e.high - e.low + 3) * kCylinder);
        // The header may hold one partition block only; those of the other partitions must not be
        // left behind in the copied area.
        int partBlocks = 0;
        for (size_t at = 0; at < plan.header.size(); at += 512)
            partBlocks += readBE32(plan.header, at) == PartitionBlock::identifier;
        EXPECT_EQ(partBlocks, 1);
        // The kept partition stays at its old block number and the list head is pointed at it, so
        // DH2 is still at block 5.
        EXPECT_EQ(readBE32(plan.header, 28), e.block);
        EXPECT_EQ(readBE32(plan.header, 32), 6u); // filesystem list kept
        EXPECT_EQ(readBE32(plan.header, 64), e.high - e.low + 3);
        EXPECT_TRUE(verifyAmigaBlockChecksum(ByteView(plan.header).first(512)));
    }
    EXPECT_EQ(plans[0].length, 100 * kCylinder);

    // The image the plan describes is a valid one-partition disk.
    auto out = dir / "dh1.hdf";
    writePlan(*dev, plans[1], out);
    auto single = BlockDevice::open(out, 512, true);
    auto rdb = RigidDiskBlock::scan(*single, 0);
    ASSERT_EQ(rdb.partitionBlocks.size(), 1u);
    EXPECT_EQ(rdb.partitionBlocks[0].driveName, "DH1");
    // DH1 keeps its 20 cylinders but moves from 102 to 121 down to 2 to 21, right behind the RDB
    // area.
    EXPECT_EQ(rdb.partitionBlocks[0].lowCyl, 2u);
    EXPECT_EQ(rdb.partitionBlocks[0].highCyl, 21u);
    EXPECT_EQ(rdb.fileSystemHeaders.size(), 1u);
    auto parted = partedTable(out);
    ASSERT_EQ(parted.partitions.size(), 1u);
    EXPECT_EQ(parted.partitions[0].name, "DH1");
    EXPECT_EQ(parted.partitions[0].start, 2 * 1008);
}

TEST(SinglePartitionPlans, FixtureDisk) {
    auto dev = BlockDevice::open(fixturePath("amiga/hdf-rdb-2part.hdf"), 512, true);
    auto plans = SinglePartitionRDB::plans(*dev, 0);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].driveName, "DH0");
    // This disk has a one-cylinder RDB area, so DH0 starts at cylinder 1 and not 2.
    EXPECT_EQ(plans[0].sourceOffset, 1 * kCylinder);
    EXPECT_EQ(plans[0].length, 4 * kCylinder);
    EXPECT_EQ(plans[1].driveName, "DH1");
    EXPECT_EQ(plans[1].dosType, KnownDosType::dos7);
    EXPECT_EQ(plans[1].length, 5 * kCylinder);
}

TEST(SinglePartitionPlans, DamagedDisksGiveClearErrors) {
    TempDir dir;
    auto path = threePartitionDisk(dir);
    auto dev = BlockDevice::open(path);
    // The untouched RDSK is the base for each damaged copy below, so no damage carries over from
    // one case to the next.
    Bytes rdsk = dev->readBlock(0);

    // DH1's geometry made unusable.
    auto dh1 = PartitionBlock::parse(dev->readBlock(4), 4);
    auto broken = dh1;
    // One less than the first cylinder makes the partition exactly zero cylinders long.
    broken.highCyl = broken.lowCyl - 1;
    dev->writeBlock(broken.serialize(5), 4);
    auto geometryErr = expectPlanError([&] { SinglePartitionRDB::plans(*dev, 0); });
    EXPECT_STREQ(geometryErr.what(), "Partition DH1 has no usable geometry.");
    EXPECT_EQ(geometryErr, PlanError::badGeometry("DH1"));
    dev->writeBlock(dh1.serialize(5), 4);

    // A partition link past the RDB area.
    Bytes far = rdsk;
    // writeBE32 takes the value before the offset: the list head at offset 28 becomes 3000, beyond
    // the last RDB block 2015.
    writeBE32(far, 3000, 28);
    // The checksum has to be renewed after each edit, or the scan would stop at a mismatch before
    // the case under test is reached.
    embedAmigaChecksum(far);
    dev->writeBlock(far, 0);
    // Block 3000 gets a valid partition block, so its place is the only thing wrong with it.
    dev->writeBlock(PartitionBlock::parse(dev->readBlock(3), 3).serialize(0xFFFFFFFF), 3000);
    EXPECT_STREQ(expectPlanError([&] { SinglePartitionRDB::plans(*dev, 0); }).what(),
                 "RDB block 3000 lies outside the RDB area; this disk cannot be split by partition.");

    // No RDB cylinder size at all.
    Bytes flat = rdsk;
    // Both the stored cylinder size (144) and the sectors per track (68) are cleared, so neither
    // 1008 nor heads * sectors can supply a size.
    writeBE32(flat, 0, 144);
    writeBE32(flat, 0, 68);
    embedAmigaChecksum(flat);
    dev->writeBlock(flat, 0);
    EXPECT_EQ(expectPlanError([&] { SinglePartitionRDB::plans(*dev, 0); }), PlanError::badGeometry("RDB"));

    // A highest-used block near 2^32 must not make us read gigabytes.
    Bytes huge = rdsk;
    writeBE32(huge, 0xFFFFFFF0, 152);
    writeBE32(huge, 0xFFFFFFF0, 132);
    embedAmigaChecksum(huge);
    dev->writeBlock(huge, 0);
    auto capped = SinglePartitionRDB::plans(*dev, 0);
    ASSERT_EQ(capped.size(), 3u);
    EXPECT_EQ(int64_t(capped[0].header.size()), kSingle64MiB); // capped by the device size

    // Huge cylinder numbers: rejected, not wrapped.
    dev->writeBlock(rdsk, 0);
    auto wild = dh1;
    wild.lowCyl = 0xFFFFFF00;
    wild.highCyl = 0xFFFFFFFF;
    wild.surfaces = 0xFFFFFFFF;
    wild.blocksPerTrack = 0xFFFFFFFF;
    dev->writeBlock(wild.serialize(5), 4);
    EXPECT_EQ(expectPlanError([&] { SinglePartitionRDB::plans(*dev, 0); }), PlanError::badGeometry("DH1"));
}

// Strays are taken in block order, and each one accepted blocks its name and cylinders for those
// after it. Recovering OLD from block 20 is thus what rules out the second OLD at block 21,
// although cylinders 126 and 127 are free.
TEST(SinglePartitionUnlinked, RecoversOnlyDistinctNonOverlappingBlocks) {
    TempDir dir;
    auto path = threePartitionDisk(dir);
    auto dev = BlockDevice::open(path);
    auto geometry = DiskGeometry::fromSize(kSingle64MiB, 512, 16, 63);
    auto stray = [&](const std::string& name, uint32_t low, uint32_t high, uint32_t block) {
        dev->writeBlock(PartitionBlock::make(name, KnownDosType::dos3, low, high, geometry, false, 0, 1,
                                             0x1FE00, 0x7FFFFFFE, false)
                            .serialize(0xFFFFFFFF),
                        block);
    };
    // Unlink DH2 (block 5) so its cylinders are free, then scatter stray blocks.
    dev->writeBlock(PartitionBlock::parse(dev->readBlock(4), 4).serialize(0xFFFFFFFF), 4);
    // Cylinders 122 to 125 are free at this point, so the name alone rules it out; names are
    // compared without case here.
    stray("dh1", 122, 125, 10);  // same name as a linked partition, other case
    stray("OLD", 122, 124, 20);  // recovered
    stray("OLD", 126, 127, 21);  // same name as one already found
    stray("OVER", 50, 60, 22);   // overlaps DH0
    stray("LATE", 126, 129, 30); // recovered
    stray("", 128, 129, 31);     // no name
    // The last cylinder of the disk is 129, so a partition up to 200 does not fit.
    stray("AWAY", 126, 200, 40); // past the disk's cylinders
    Bytes bad = PartitionBlock::make("BAD", KnownDosType::dos3, 128, 129, geometry, false, 0, 1, 0, 0, false)
                    .serialize(0xFFFFFFFF);
    // Breaks the checksum, so the block is not taken for a partition.
    bad[50] ^= 1;
    dev->writeBlock(bad, 41);
    // Left in place, DH2 would be found first at block 5 and claim cylinders 122 to 129, shutting
    // out both OLD and LATE.
    dev->writeBlock(Bytes(512, 0), 5); // DH2 itself gone

    auto rdb = RigidDiskBlock::scan(*dev, 0);
    auto found = rdb.unlinkedPartitions(*dev, 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].driveName, "OLD");
    EXPECT_EQ(found[0].lowCyl, 122u);
    EXPECT_EQ(found[1].driveName, "LATE");

    auto inverted = rdb;
    // A low bound above the high one is an empty area: nothing is found, although the strays are
    // still on the disk.
    inverted.rdbBlockLo = 10;
    inverted.rdbBlockHi = 9;
    EXPECT_TRUE(inverted.unlinkedPartitions(*dev, 0).empty());
}
