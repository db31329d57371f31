/*
 * Pins the arithmetic that decides how large a partition and a whole image must be, with the
 * expected values written out as numbers. The partition checks vary content size and file system.
 * The image checks change the second configuration step by step, so an expectation there depends
 * on the fields set before it.
 */
#include "VivovUveziRev/model/BlankPartitionSources.hpp"
#include "VivovUveziRev/model/RequiredImageSize.hpp"

#include <gtest/gtest.h>

using namespace VivovUveziRev;

TEST(InspectBootMenuSizes, MinimumAndEstimatedSizes) {
    PartitionImageSource source;
    source.contentBytes = 524288000;
    source.entryCount = 20000;
    EXPECT_EQ(BlankPartitionSources::minimumMiB(source, AmigaFileSystem::ffs), 592);
    EXPECT_EQ(BlankPartitionSources::minimumMiB(source, AmigaFileSystem::pfs3), 547);
    // An empty source still yields 256 MiB, as do the 100 MiB estimates below: small content is
    // lifted to that floor.
    EXPECT_EQ(BlankPartitionSources::minimumMiB(PartitionImageSource{}, AmigaFileSystem::ffs), 256);

    EXPECT_EQ(BlankPartitionSources::estimatedAutoSizeMiB(AmigaFileSystem::ffs, 1073741824), 1274);
    EXPECT_EQ(BlankPartitionSources::estimatedAutoSizeMiB(AmigaFileSystem::pfs3, 1073741824), 1191);
    EXPECT_EQ(BlankPartitionSources::estimatedAutoSizeMiB(AmigaFileSystem::ffs, 100 << 20), 256);
    EXPECT_EQ(BlankPartitionSources::estimatedAutoSizeMiB(AmigaFileSystem::pfs3, 100 << 20), 256);
}

TEST(InspectBootMenuSizes, RequiredImageSize) {
    BuildConfiguration empty;
    empty.hardware.targetPlatform = TargetPlatform::classic;
    empty.partitions.amigaPartitions.clear();
    empty.partitions.sizeReductionMB = 0;
    EXPECT_EQ(requiredImageGB(empty, false), 2);

    BuildConfiguration pistorm;
    pistorm.hardware.targetPlatform = TargetPlatform::pistorm;
    pistorm.partitions.amigaPartitions = {
        AmigaPartition::make("DH0", "System", 2048, AmigaFileSystem::ffs, true, 0, false),
        AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::ffs, false, 0, true)};
    pistorm.partitions.fatPartitionMiB = 256;
    pistorm.partitions.sizeReductionMB = 0;
    pistorm.options.exchangePartitionEnabled = false;
    // Without the exchange partition: 2,720,497,664 * 103 / 100 = 2,802,112,593 bytes, rounded up
    // to 3 GB.
    EXPECT_EQ(requiredImageGB(pistorm, false), 3);
    pistorm.options.exchangePartitionEnabled = true;
    // Only 10 MiB is asked for, yet 64 MiB enters the sum below.
    pistorm.options.exchangePartitionMiB = 10;
    pistorm.partitions.sizeReductionMB = 300;
    // (2,720,497,664 + 64 MiB) * 103 / 100 + 300,000,000 = 3,171,234,723
    EXPECT_EQ(requiredImageGB(pistorm, false), 4);
    pistorm.partitions.amigaPartitions[0].sizeMiB = INT64_MAX / 2;
    // This many MiB overflows 64 bits once turned into bytes; the total stops at INT64_MAX, and
    // 9,223,372,036.85 GB rounds up to 9,223,372,037.
    EXPECT_EQ(requiredImageGB(pistorm, false), INT64_MAX / 1000000000 + 1);
}
