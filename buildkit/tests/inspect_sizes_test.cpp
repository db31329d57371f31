/*
 * Pins the size arithmetic used before an image is built: how large a partition must be for its
 * content, and how many whole GB a card image needs for its partitions, boot partition, exchange
 * partition and margin. The first two tests compare fixed figures, including the floors and an
 * overflowing size. The last one ties the required size to the layout resolver, by resolving the
 * same configuration at that size and at one GB less, so a change to either side alone can break
 * it.
 */
#include "buildkit/model/BlankPartitionSources.hpp"
#include "buildkit/model/RequiredImageSize.hpp"

#include <gtest/gtest.h>

using namespace BuildKit;

TEST(InspectBootMenuSizes, MinimumAndEstimatedSizes) {
    PartitionImageSource source;
    // Exactly 500 MiB, so FFS gets 92 MiB on top and PFS3 47. A source without content still gets
    // 256 MiB.
    source.contentBytes = 524288000;
    source.entryCount = 20000;
    EXPECT_EQ(BlankPartitionSources::minimumMiB(source, AmigaFileSystem::ffs), 592);
    EXPECT_EQ(BlankPartitionSources::minimumMiB(source, AmigaFileSystem::pfs3), 547);
    EXPECT_EQ(BlankPartitionSources::minimumMiB(PartitionImageSource{}, AmigaFileSystem::ffs), 256);

    // 1 GiB gains 250 MiB for FFS and 167 for PFS3, while 100 MiB ends at the 256 MiB floor for
    // both.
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
    // 2,720,497,664 bytes and 3 percent make about 2.80 GB, rounded up to 3.
    EXPECT_EQ(requiredImageGB(pistorm, false), 3);
    pistorm.options.exchangePartitionEnabled = true;
    // Below the exchange partition's minimum, so 64 MiB enter the sum. The margin is in decimal MB
    // and is added after the 3 percent.
    pistorm.options.exchangePartitionMiB = 10;
    pistorm.partitions.sizeReductionMB = 300;
    // (2,720,497,664 + 64 MiB) * 103 / 100 + 300,000,000 = 3,171,234,723
    EXPECT_EQ(requiredImageGB(pistorm, false), 4);
    // In bytes this is far beyond int64. The sum stops at INT64_MAX and gives 9,223,372,037 GB
    // instead of wrapping round to a small or negative size.
    pistorm.partitions.amigaPartitions[0].sizeMiB = INT64_MAX / 2;
    EXPECT_EQ(requiredImageGB(pistorm, false), INT64_MAX / 1000000000 + 1);
}

// Fit and an import's size-to-source take the smallest size validation accepts: at that size the
// layout has no blocking finding and the boot partition its kept size; one GB less falls short.
TEST(InspectBootMenuSizes, TheRequiredSizeIsTheSmallestValidationAccepts) {
    const auto part = [](const char* name, int64_t mib, bool remaining, AmigaFileSystem fs) {
        return AmigaPartition::make(name, name, mib, fs, std::string(name) == "DH0", 0, remaining);
    };
    struct Case {
        const char* what;
        TargetPlatform platform;
        std::vector<AmigaPartition> partitions;
        int64_t fatMiB = 256;
        int64_t reductionMB = 0;
        std::optional<int64_t> exchangeMiB;
        bool bootMenu = false;
        int64_t expected;
    };
    const AmigaFileSystem ffs = AmigaFileSystem::ffs, pfs3 = AmigaFileSystem::pfs3;
    // Some figures follow from the partitions: 2048 + 256 MiB and 256 for the remaining one are
    // 2.68 GB, so 3; 4096 + 10000 MiB are 14.78 GB, so 15. The blank card is decided by the 2 GB
    // floor, which applies after the reservations: 3 GB less the 1024 MiB exchange partition
    // leaves 1.93 GB, so it needs 4.
    const Case cases[] = {
        {"worked example: PiStorm 2048 MiB and the rest",
         TargetPlatform::pistorm,
         {part("DH0", 2048, false, ffs), part("DH1", 0, true, ffs)},
         256,
         0,
         std::nullopt,
         false,
         3},
        {"with a small exchange partition and a margin",
         TargetPlatform::pistorm,
         {part("DH0", 2048, false, ffs), part("DH1", 0, true, ffs)},
         256,
         300,
         10,
         false,
         4},
        {"blank PiStorm card with the boot menu and the exchange partition",
         TargetPlatform::pistorm,
         {part("DH0", 256, false, pfs3), part("DH1", 0, true, pfs3)},
         1024,
         0,
         1024,
         true,
         4},
        {"classic with a large fixed layout",
         TargetPlatform::classic,
         {part("DH0", 4096, false, ffs), part("DH1", 10000, false, ffs)},
         0,
         0,
         std::nullopt,
         false,
         15},
        {"emulator at the 2 GB floor",
         TargetPlatform::emulator,
         {part("DH0", 512, false, ffs), part("DH1", 0, true, ffs)},
         0,
         0,
         std::nullopt,
         false,
         2},
        {"a large boot partition asks for room of its own",
         TargetPlatform::pistorm,
         {part("DH0", 256, false, ffs), part("DH1", 256, false, ffs)},
         4096,
         0,
         std::nullopt,
         false,
         5},
    };
    for (const Case& c : cases) {
        BuildConfiguration configuration;
        configuration.build.mode = c.bootMenu ? BuildMode::buildBlank : BuildMode::buildBootable;
        configuration.hardware.targetPlatform = c.platform;
        configuration.partitions.amigaPartitions = c.partitions;
        if (c.bootMenu)
            for (auto& p : configuration.partitions.amigaPartitions)
                p.inBootMenu = true;
        configuration.partitions.fatPartitionMiB = c.fatMiB;
        configuration.partitions.sizeReductionMB = c.reductionMB;
        configuration.options.exchangePartitionEnabled = c.exchangeMiB.has_value();
        configuration.options.exchangePartitionMiB = c.exchangeMiB.value_or(0);
        configuration.options.bootManagerEnabled = c.bootMenu;
        // Makes sure the case has a menu plan exactly when it means to, before its size is judged.
        ASSERT_EQ(configuration.bootMenuPlan().has_value(), c.bootMenu) << c.what;

        const int64_t required = configuration.requiredImageGB();
        EXPECT_EQ(required, c.expected) << c.what;
        configuration.partitions.totalImageGB = required;
        const auto accepted = configuration.resolvePartitionLayout();
        EXPECT_FALSE(accepted.hasBlockingIssues())
            << c.what << ": " << accepted.firstBlockingIssue().value_or(PartitionLayoutIssue{}).detail;
        if (c.platform == TargetPlatform::pistorm)
            EXPECT_EQ(accepted.effectiveFatMiB, c.fatMiB) << c.what;
        // At 2 GB the floor sets the size, not the partitions, so there is no smaller size to try.
        if (required > 2) {
            configuration.partitions.totalImageGB = required - 1;
            const auto smaller = configuration.resolvePartitionLayout();
            // A PiStorm layout may shrink its boot partition before it is blocked, so either
            // outcome counts as falling short. With 4096 MiB asked for, a 4 GB image (3814 MiB)
            // less the 512 kept for the rest allows only 3302.
            EXPECT_TRUE(smaller.hasBlockingIssues() || smaller.effectiveFatMiB < c.fatMiB) << c.what;
        }
    }
}
