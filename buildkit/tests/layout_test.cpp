/*
 * Pins how a list of Amiga partitions is laid out on an image: which sizes result, which findings
 * are reported, in what order and with what words. Most tests call
 * PartitionLayoutResolver::resolve with a byte count; the later ones go through
 * BuildConfiguration, which first takes the margin, exchange partition and boot menu off the
 * image. Sizes are counted in cylinders of 516,096 bytes, two of which go to the Rigid Disk Block,
 * so many expected values are cylinder counts. A resolved layout carries its findings along with
 * its sizes, and the tests read both, even where the layout is blocked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BootMenuPlanner.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/PartitionLayoutResolver.hpp"

using namespace BuildKit;

namespace {

// Partition sizes are binary MiB and image sizes decimal GB: a 2 GB image has only 1907 MiB.
constexpr int64_t mib = 1'048'576;

// The partitions made here share one label unless a test gives another. That is no finding: only
// device names must be unique.
AmigaPartition layoutPart(std::string name, int64_t sizeMiB, bool bootable = false, bool remaining = false,
                          AmigaFileSystem fs = AmigaFileSystem::ffs, std::string label = "Vol") {
    return AmigaPartition::make(std::move(name), std::move(label), sizeMiB, fs, bootable, 0, remaining);
}

// Also checks that each finding is an error, so a test that uses this helper fails if a finding
// turns into a milder one. The helper below compares titles alone and does not check this.
std::vector<std::pair<std::string, std::string>> findings(const ResolvedPartitionLayout& layout) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& issue : layout.issues) {
        EXPECT_EQ(issue.severity, IssueSeverity::error);
        out.emplace_back(issue.title, issue.detail);
    }
    return out;
}

std::vector<std::string> titles(const ResolvedPartitionLayout& layout) {
    std::vector<std::string> out;
    for (const auto& issue : layout.issues)
        out.push_back(issue.title);
    return out;
}

// A classic layout (no FAT) whose usable space is exactly `usable` bytes (whole cylinders): the
// image holds two more cylinders for the Rigid Disk Block.
int64_t imageForUsable(int64_t usable) {
    // Exact only for a whole number of cylinders. One byte less than this result costs a full
    // cylinder, which the boundary tests rely on.
    return usable + 2 * 516'096;
}

} // namespace

// gtest builds a new fixture for each test, so a test may change its partitions without touching
// the next one's, and the scoped defaults live for the whole test body.
class Layout : public ::testing::Test {
protected:
    ModelTesting::ScopedModelDefaults defaults;
    // The plain valid layout: a bootable first partition of fixed size and a second one that takes
    // the rest.
    std::vector<AmigaPartition> good{layoutPart("DH0", 2048, true), layoutPart("DH1", 0, false, true)};
};

TEST_F(Layout, ImageSizeBoundary) {
    using PartitionLayoutResolver::resolve;
    // Smaller than the fixture's list, whose 2048 MiB (2,147,483,648 bytes) would not fit into 2
    // GB and would add a finding of its own.
    const std::vector<AmigaPartition> small{layoutPart("DH0", 1024, true), layoutPart("DH1", 0, false, true)};
    EXPECT_TRUE(findings(resolve(TargetPlatform::classic, 2'000'000'000, 0, small)).empty());
    EXPECT_EQ(titles(resolve(TargetPlatform::classic, 1'999'999'999, 0, small)),
              std::vector<std::string>{"Image too small"});
}

TEST_F(Layout, PiStormFatFloorAndSpace) {
    using PartitionLayoutResolver::resolve;
    const auto fat255 = resolve(TargetPlatform::pistorm, 8'000'000'000, 255, good);
    EXPECT_EQ(findings(fat255).front(),
              (std::pair<std::string, std::string>{"FAT32 too small",
                                                   "EMU68BOOT partition must be at least 256 MiB."}));
    // The finding does not stop the layout: it goes on with the 256 MiB minimum, so 255 and 256
    // give the same usable space.
    EXPECT_EQ(fat255.effectiveFatMiB, 256);
    const auto fat256 = resolve(TargetPlatform::pistorm, 8'000'000'000, 256, good);
    EXPECT_TRUE(fat256.issues.empty());
    // The FAT ends at sector 524,288; the Amiga slice starts right after it.
    const int64_t slice = 8'000'000'000 - 524'289 * 512;
    // The slice of 7,731,564,032 bytes holds 14,980 whole cylinders. Two go to the Rigid Disk
    // Block and 14,978 are left for partitions.
    EXPECT_EQ(fat256.usableRdbBytes, (slice / 516'096 - 2) * 516'096);
    EXPECT_EQ(fat255.usableRdbBytes, fat256.usableRdbBytes);
    // A classic image has no boot FAT, so the 100 is ignored and not reported as too small.
    const auto classic = resolve(TargetPlatform::classic, 8'000'000'000, 100, good);
    EXPECT_EQ(classic.effectiveFatMiB, 0);
    EXPECT_TRUE(classic.issues.empty());
}

TEST_F(Layout, FindingsComeInOrderWithExactTexts) {
    // One list with many faults. The block sizes are set afterwards on the made partitions,
    // because layoutPart has no parameter for them.
    std::vector<AmigaPartition> list{layoutPart("DH0", 200, false), layoutPart("  ", 300),
                                     layoutPart("DH0", 300, false, false, AmigaFileSystem::ffs, " "),
                                     layoutPart("DH1", 300, false, false, AmigaFileSystem::pfs3)};
    list[3].blockSize = 2048;
    list[1].blockSize = 8192;
    const auto layout = PartitionLayoutResolver::resolve(TargetPlatform::classic, 1'000'000'000, 0, list);
    // The finding about the image comes first, then those of each partition in list order, and the
    // sum of all partitions last. A partition without a name is called by its position, counted
    // from 1.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Image too small", "Total image size must be at least 2 GB once the shrink margin, boot menu and "
                            "EXCHANGE are taken off; that leaves 1 GB."},
        {"Boot partition is not bootable", "DH0 must remain bootable as the first Amiga partition."},
        {"System partition too small", "DH0 must be at least 256 MiB."},
        {"Partition name missing", "Partition 2 must have a device name."},
        {"Unsupported block size", "Partition 2 uses 8192 B, but FFS only supports 512, 1024, 2048, 4096 B."},
        {"Duplicate partition name", "Partition name 'DH0' is used more than once."},
        {"Partition label missing", "DH0 must have a volume label."},
        {"Unsupported block size", "DH1 uses 2048 B, but PFS3 only supports 512, 1024 B."},
        {"Partition layout exceeds available space", "Fixed partitions exceed usable RDB space by 147 MiB. "
                                                     "Increase total size or reduce partition sizes."},
    };
    // 1 GB holds 1937 cylinders, 1935 of them for partitions; 200 and three times 300 MiB take 406 and
    // 3 x 609 of them, 298 too many: 146.7 MiB, rounded up so that taking it off makes them fit.
    EXPECT_EQ(findings(layout), expected);
    // Resolving puts a size the file system supports in place of the unsupported one, though the
    // finding remains: 8192 becomes 2048 for FFS, and 2048 becomes 512 for PFS3.
    EXPECT_EQ(layout.partitions[1].blockSize, 2048);
    EXPECT_EQ(layout.partitions[3].blockSize, 512);
    // Each size is rounded down to whole cylinders by itself: 200 MiB are 406.3 cylinders and
    // count as 406, 300 MiB are 609.5 and count as 609.
    EXPECT_EQ(layout.fixedTotalBytes, (406 + 3 * 609) * 516'096);
    EXPECT_EQ(layout.usableRdbBytes, 1935 * 516'096);
    ASSERT_TRUE(layout.firstBlockingIssue());
    EXPECT_EQ(layout.firstBlockingIssue()->title, "Image too small");
    EXPECT_EQ(layout.blockingIssues().size(), expected.size());
}

TEST_F(Layout, EmptyAndSinglePartitionLayouts) {
    using PartitionLayoutResolver::resolve;
    // With no partitions there is nothing to say about a first one, so this finding stands alone.
    // A single partition is still checked for being bootable.
    EXPECT_EQ(titles(resolve(TargetPlatform::classic, 8'000'000'000, 0, {})),
              std::vector<std::string>{"No partitions defined"});
    EXPECT_EQ(
        titles(resolve(TargetPlatform::classic, 8'000'000'000, 0, {layoutPart("DH0", 512, false)})),
        (std::vector<std::string>{"Single-partition layout disabled", "Boot partition is not bootable"}));
}

TEST_F(Layout, RemainingSpaceBoundaries) {
    // 4096 cylinders are exactly 2016 MiB; 1760 MiB take 3575 of them and leave 521 (256.4 MiB), the
    // fewest that hold 256 MiB.
    const int64_t usable = 4096 * 516'096;
    ASSERT_EQ(usable, 2016 * mib);
    std::vector<AmigaPartition> list{layoutPart("DH0", 2016 - 256, true), layoutPart("DH1", 0, false, true)};
    const auto exact =
        PartitionLayoutResolver::resolve(TargetPlatform::classic, imageForUsable(usable), 0, list);
    EXPECT_EQ(exact.usableRdbBytes, usable);
    EXPECT_TRUE(exact.issues.empty());
    EXPECT_EQ(exact.partitions[1].resolvedBytes, 521 * 516'096);
    // The size in MiB is rounded down: 521 cylinders are 256.4 MiB and show as 256, while 520 are
    // 255.9, show as 255 and miss the minimum.
    EXPECT_EQ(exact.partitions[1].resolvedSizeMiB, 256);
    EXPECT_EQ(exact.partitions[0].resolvedBytes, 3575 * 516'096);
    // One byte less: the image shrinks by a cylinder, so 520 cylinders (255.9 MiB) are left.
    const auto shortBy =
        PartitionLayoutResolver::resolve(TargetPlatform::classic, imageForUsable(usable) - 1, 0, list);
    EXPECT_EQ(shortBy.usableRdbBytes, usable - 516'096);
    EXPECT_EQ(findings(shortBy),
              (std::vector<std::pair<std::string, std::string>>{
                  {"No space for remaining partition", "Remaining space for DH1 is only 255 MiB. Increase "
                                                       "total size or reduce fixed partition sizes."}}));
    EXPECT_EQ(shortBy.partitions[1].resolvedSizeMiB, 255);
    EXPECT_EQ(shortBy.partitions[1].resolvedBytes, 520 * 516'096);
}

// The excess is rounded up, so that taking it off makes the layout fit.
TEST_F(Layout, TakingOffTheExcessMakesTheLayoutFit) {
    const int64_t usable = 4096 * 516'096; // 2016 MiB
    // 1008 MiB are exactly 2048 cylinders, so the two partitions fill the 4096 without a
    // remainder.
    std::vector<AmigaPartition> list{layoutPart("DH0", 1008, true), layoutPart("DH1", 1008)};
    EXPECT_TRUE(PartitionLayoutResolver::resolve(TargetPlatform::classic, imageForUsable(usable), 0, list)
                    .issues.empty());
    // One byte short of the image: a cylinder (504 KiB) less space.
    const auto over =
        PartitionLayoutResolver::resolve(TargetPlatform::classic, imageForUsable(usable) - 1, 0, list);
    EXPECT_EQ(findings(over),
              (std::vector<std::pair<std::string, std::string>>{
                  {"Partition layout exceeds available space",
                   "Fixed partitions exceed usable RDB space by 1 MiB. Increase total size or "
                   "reduce partition sizes."}}));
    EXPECT_EQ(over.overBudgetMiB(), 1);
    // However the sizes fall on cylinders, the excess taken off one partition leaves no excess.
    for (const int64_t total : {int64_t(3'000'000'000), int64_t(3'123'456'789), int64_t(3'500'000'000)}) {
        std::vector<AmigaPartition> big{layoutPart("DH0", 1024, true), layoutPart("DH1", 1999),
                                        layoutPart("DH2", 777)};
        const auto before = PartitionLayoutResolver::resolve(TargetPlatform::classic, total, 0, big);
        ASSERT_GT(before.overBudgetMiB(), 0) << total;
        big[1].sizeMiB -= before.overBudgetMiB();
        const auto after = PartitionLayoutResolver::resolve(TargetPlatform::classic, total, 0, big);
        EXPECT_TRUE(after.fitsImage()) << total;
        EXPECT_EQ(after.overBudgetMiB(), 0) << total;
    }
}

TEST_F(Layout, MultipleRemainingPartitions) {
    std::vector<AmigaPartition> list{layoutPart("DH0", 1024, true), layoutPart("DH1", 0, false, true),
                                     layoutPart("DH2", 0, false, true)};
    const auto layout = PartitionLayoutResolver::resolve(TargetPlatform::classic, 8'000'000'000, 0, list);
    EXPECT_EQ(titles(layout), std::vector<std::string>{"Multiple remaining partitions"});
    // The first partition that asks for the rest gets it and later ones get nothing, so the layout
    // still has sizes to show beside the finding.
    EXPECT_GT(layout.partitions[1].resolvedSizeMiB, 0);
    EXPECT_EQ(layout.partitions[2].resolvedSizeMiB, 0);
    // Takes the image size in GB, where resolve takes bytes. It repairs the list instead of
    // reporting it: the first remaining partition stays, the second becomes a fixed one of 256
    // MiB.
    const auto normalized = PartitionLayoutResolver::normalizeInputs(TargetPlatform::classic, 8, 0, list);
    EXPECT_TRUE(normalized.partitions[1].usesRemainingSpace);
    EXPECT_FALSE(normalized.partitions[2].usesRemainingSpace);
    EXPECT_EQ(normalized.partitions[2].sizeMiB, 256);
}

TEST_F(Layout, PFS3Cap) {
    std::vector<AmigaPartition> list{layoutPart("DH0", 2048, true),
                                     layoutPart("DH1", 0, false, true, AmigaFileSystem::pfs3)};
    list[1].blockSize = 512;
    const auto big = PartitionLayoutResolver::resolve(TargetPlatform::classic, 128'000'000'000, 0, list);
    ASSERT_EQ(titles(big), std::vector<std::string>{"PFS3 partition too large"});
    // The number in the text is worked out from the resolved bytes, because DH1 takes whatever the
    // cylinders leave: about 117.2 GiB here.
    const double gib = static_cast<double>(big.partitions[1].resolvedBytes) / 1073741824.0;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.1f", gib);
    EXPECT_EQ(big.issues[0].detail,
              "DH1 is " + std::string(expected) +
                  " GiB, but PFS3 supports at most 101.6 GiB per partition. Cap the partition "
                  "at 101 GiB or use FFS for large data partitions.");
    // Exactly at the cap passes, one MiB more fails.
    std::vector<AmigaPartition> fixed{
        layoutPart("DH0", 2048, true),
        layoutPart("DH1", 109'067'239'424 / mib, false, false, AmigaFileSystem::pfs3),
        layoutPart("DH2", 0, false, true)};
    fixed[1].blockSize = 512;
    EXPECT_TRUE(
        PartitionLayoutResolver::resolve(TargetPlatform::classic, 200'000'000'000, 0, fixed).issues.empty());
    fixed[1].sizeMiB += 1;
    EXPECT_EQ(titles(PartitionLayoutResolver::resolve(TargetPlatform::classic, 200'000'000'000, 0, fixed)),
              std::vector<std::string>{"PFS3 partition too large"});
    // As the last partition it runs to the end of the image, far past the cap, whatever it was set to.
    fixed[1].sizeMiB = 4096;
    fixed.pop_back();
    const auto last = PartitionLayoutResolver::resolve(TargetPlatform::classic, 200'000'000'000, 0, fixed);
    EXPECT_EQ(titles(last), std::vector<std::string>{"PFS3 partition too large"});
    // The space beyond the 4096 MiB asked for is still reported as unallocated, although the last
    // partition runs over it.
    EXPECT_EQ(last.unallocatedBytes + 4096 * mib, last.partitions[1].resolvedBytes);
}

TEST_F(Layout, NormalisingInputs) {
    using PartitionLayoutResolver::normalizeInputs;
    // Values out of range are pulled to the nearest limit without a finding: 2 to 1000 GB for the
    // image and 256 to 8192 MiB for the boot partition.
    EXPECT_EQ(normalizeInputs(TargetPlatform::classic, 0, 0, good).totalImageGB, 2);
    EXPECT_EQ(normalizeInputs(TargetPlatform::classic, 5000, 0, good).totalImageGB, 1000);
    EXPECT_EQ(normalizeInputs(TargetPlatform::pistorm, 32, 100, good).fatPartitionMiB, 256);
    EXPECT_EQ(normalizeInputs(TargetPlatform::pistorm, 64, 20000, good).fatPartitionMiB, 8192);
    // The stored size is not fitted to a small image: that happens when the layout is derived.
    EXPECT_EQ(normalizeInputs(TargetPlatform::pistorm, 2, 4096, good).fatPartitionMiB, 4096);
    EXPECT_EQ(normalizeInputs(TargetPlatform::classic, 2, 4096, good).fatPartitionMiB, 4096);
    auto list = good;
    list[0].blockSize = 8192;
    // Changes the file system of a partition that was made as FFS, so the block size has to be
    // matched to the new one.
    list[1].fileSystemID = "PFS3 (PDS3)";
    const auto n = normalizeInputs(TargetPlatform::classic, 8, 0, list);
    EXPECT_EQ(n.partitions[0].blockSize, 2048);
    EXPECT_EQ(n.partitions[1].blockSize, 512);
    EXPECT_EQ(n.partitions[1].sizeMiB, 0); // a remaining-space partition keeps its size
}

// The boot partition a PiStorm layout gets: the stored size while the image has room for it, else
// what leaves 512 MiB for the rest; the stored size itself never changes with the image.
TEST_F(Layout, TheBootPartitionIsFittedToTheImageWhenTheLayoutIsDerived) {
    using PartitionLayoutResolver::derivedFatMiB;
    EXPECT_EQ(derivedFatMiB(4096, 2'000'000'000), 1395); // 1907 MiB less 512
    // 1024 and the 512 kept for the rest are less than the 1907 MiB there are, so the stored size
    // stays as it is.
    EXPECT_EQ(derivedFatMiB(1024, 2'000'000'000), 1024);
    // 1,000,000,000 bytes are 953 MiB, and 953 - 512 = 441.
    EXPECT_EQ(derivedFatMiB(1024, 1'000'000'000), 441); // 2 GB less a 1000 MB margin
    // The limits of 256 and 8192 hold here too, for a stored size that was never normalised.
    EXPECT_EQ(derivedFatMiB(100, 32'000'000'000), 256);
    EXPECT_EQ(derivedFatMiB(20000, 64'000'000'000), 8192);
    // Hostile reductions do not overflow.
    EXPECT_EQ(derivedFatMiB(4096, INT64_MIN), 256);

    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    c.partitions.amigaPartitions = good;
    c.partitions.fatPartitionMiB = 1024;
    c.partitions.sizeReductionMB = 1000;
    // The same configuration goes from 2 to 32 GB. If normalising at 2 GB wrote the fitted 441
    // back, the 1024 could not return at 32 GB. The layout, the configuration's own figure and the
    // build settings have to agree on the size.
    for (const int64_t gb : {2, 32}) {
        c.partitions.totalImageGB = gb;
        c.normalizePartitionInputs();
        EXPECT_EQ(c.partitions.fatPartitionMiB, 1024) << gb;
        EXPECT_EQ(c.layoutFatPartitionMiB(), gb == 2 ? 441 : 1024) << gb;
        EXPECT_EQ(c.resolvePartitionLayout().effectiveFatMiB, gb == 2 ? 441 : 1024) << gb;
        BuildEnvironment environment;
        environment.builtImageURL = "/out/card.img";
        EXPECT_EQ(c.makeBuildSettings(environment, AmigaOSVersion::v32).fatMiB, gb == 2 ? 441 : 1024) << gb;
    }
}

TEST_F(Layout, NamesAndLabelsAmigaDOSCannotHold) {
    // Names and labels are tried on both sides of their limits: 32 and 31 bytes for a name, 31 and
    // 30 for a label. The fifth partition sits exactly at both limits and must give no finding,
    // nor may the accented Latin-1 label of the second. All sizes fit into 64 GB, so no finding
    // about space mixes in.
    std::vector<AmigaPartition> list{
        layoutPart("DH0", 1024, true, false, AmigaFileSystem::ffs, "Work:Old"),
        layoutPart("DH/1", 1024, false, false, AmigaFileSystem::ffs, "Ünïcödé"),
        layoutPart("dh0", 1024, false, false, AmigaFileSystem::ffs, "Tab\there"),
        layoutPart(std::string(32, 'D'), 1024, false, false, AmigaFileSystem::ffs, std::string(31, 'L')),
        layoutPart(std::string(31, 'E'), 1024, false, false, AmigaFileSystem::ffs, std::string(30, 'L')),
        layoutPart("Δ1", 1024, false, false, AmigaFileSystem::ffs, "ЖЖ"),
        layoutPart("DH7\n", 1024, false, true, AmigaFileSystem::ffs, "ok")};
    const auto layout = PartitionLayoutResolver::resolve(TargetPlatform::classic, 64'000'000'000, 0, list);
    // Within one partition the name is judged before the label. The line break in the last name is
    // left out of the message, which shows it as DH7.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"Invalid volume label",
         "DH0 has a volume label with \":\", \"/\", control characters or characters outside Latin-1."},
        {"Invalid partition name", "Partition name 'DH/1' may not contain \":\", \"/\", control characters "
                                   "or characters outside Latin-1."},
        {"Duplicate partition name", "Partition name 'dh0' is used more than once."},
        {"Invalid volume label",
         "dh0 has a volume label with \":\", \"/\", control characters or characters outside Latin-1."},
        {"Partition name too long",
         "Partition name '" + std::string(32, 'D') + "' is 32 bytes long; device names can have at most 31."},
        {"Volume label too long",
         std::string(32, 'D') + " has a volume label of 31 bytes; volume labels can have at most 30."},
        {"Invalid partition name", "Partition name 'Δ1' may not contain \":\", \"/\", control characters or "
                                   "characters outside Latin-1."},
        {"Invalid volume label",
         "Δ1 has a volume label with \":\", \"/\", control characters or characters outside Latin-1."},
        {"Invalid partition name", "Partition name 'DH7' may not contain \":\", \"/\", control characters or "
                                   "characters outside Latin-1."},
    };
    EXPECT_EQ(findings(layout), expected);
    // Latin-1 letters are fine, and compared without case.
    std::vector<AmigaPartition> latin{layoutPart("DHÄ", 1024, true, false, AmigaFileSystem::ffs, "Übung"),
                                      layoutPart("dhä", 1024, false, true, AmigaFileSystem::ffs, "Straße")};
    EXPECT_EQ(titles(PartitionLayoutResolver::resolve(TargetPlatform::classic, 64'000'000'000, 0, latin)),
              std::vector<std::string>{"Duplicate partition name"});
}

TEST_F(Layout, HugeSizesAreBlockedNotWrapped) {
    // 2^50 MiB are 2^70 bytes, so turning this one size into bytes already leaves the int64 range.
    std::vector<AmigaPartition> list{layoutPart("DH0", int64_t{1} << 50, true),
                                     layoutPart("DH1", 0, false, true)};
    auto layout = PartitionLayoutResolver::resolve(TargetPlatform::classic, 8'000'000'000, 0, list);
    EXPECT_TRUE(layout.hasBlockingIssues());
    EXPECT_EQ(titles(layout).front(), "Size out of range");
    // Each of these sizes still fits into int64 as bytes; only their sum does not. The addition
    // has to be checked as well as the multiplication.
    list = {layoutPart("DH0", INT64_MAX / mib, true), layoutPart("DH1", INT64_MAX / mib)};
    layout = PartitionLayoutResolver::resolve(TargetPlatform::classic, 8'000'000'000, 0, list);
    EXPECT_NE(std::find(titles(layout).begin(), titles(layout).end(), "Size out of range"),
              titles(layout).end());
    EXPECT_EQ(PartitionLayoutResolver::resolve(TargetPlatform::pistorm, 8'000'000'000, INT64_MAX, good)
                  .issues.front()
                  .title,
              "Size out of range");

    BuildConfiguration c;
    // Overflows when GB become bytes. The checked conversion gives no value, and the layout
    // reports that as a finding.
    c.partitions.totalImageGB = INT64_MAX / 1000;
    EXPECT_EQ(c.checkedTotalImageBytes(), std::nullopt);
    EXPECT_EQ(titles(c.resolvePartitionLayout()).back(), "Size out of range");
    c.partitions.totalImageGB = 32;
    // A huge negative margin would make the image larger when taken off, so it has to end in a
    // blocked layout.
    c.partitions.sizeReductionMB = INT64_MIN / 2;
    EXPECT_TRUE(c.resolvePartitionLayout().hasBlockingIssues());
}

TEST_F(Layout, ThousandsOfPartitionsAndTheRDBLimit) {
    std::vector<AmigaPartition> list;
    for (int i = 0; i < 5000; ++i)
        list.push_back(layoutPart("DH" + std::to_string(i), 256, i == 0));
    const auto layout = PartitionLayoutResolver::resolve(TargetPlatform::classic, 1000'000'000'000, 0, list);
    // Only the first finding is compared: 5000 partitions of 256 MiB are about 1.34 TB, which also
    // exceeds the image.
    EXPECT_EQ(layout.issues.front().title, "Too many partitions");
    EXPECT_EQ(layout.issues.front().detail,
              "The layout has 5000 partitions; a Rigid Disk Block holds at most 256.");
    // Keeps DH0, the only bootable one, at the front. 256 partitions are the most allowed, and
    // their 68.7 GB fit easily.
    list.resize(256);
    EXPECT_TRUE(
        PartitionLayoutResolver::resolve(TargetPlatform::classic, 1000'000'000'000, 0, list).issues.empty());
}

TEST_F(Layout, ConfigurationReservesExchangeAndMenuSpace) {
    BuildConfiguration c;
    c.partitions.totalImageGB = 8;
    c.partitions.sizeReductionMB = 0;
    const int64_t plain = c.resolvePartitionLayout().totalImageBytes;
    EXPECT_EQ(plain, 8'000'000'000);
    c.options.exchangePartitionEnabled = true;
    c.options.exchangePartitionMiB = 10;
    // The exchange partition has a minimum: 10 MiB asked for count as 64, and 64 MiB are what the
    // layout loses.
    EXPECT_EQ(c.exchangeMiB(), 64);
    EXPECT_EQ(c.resolvePartitionLayout().totalImageBytes, plain - 64 * mib);
    // An exchange partition as large as the card leaves nothing: blocked.
    c.options.exchangePartitionMiB = 8'000'000'000 / mib + 1;
    EXPECT_EQ(c.resolvePartitionLayout().firstBlockingIssue()->title, "Image too small");
    c.hardware.targetPlatform = TargetPlatform::classic;
    // The option is still on, but a classic image gets no exchange partition and reserves nothing
    // for it.
    EXPECT_EQ(c.exchangeMiB(), 0);
}

TEST_F(Layout, BootMenuReservesItsPartition) {
    BuildConfiguration c;
    c.options.bootManagerEnabled = true;
    c.partitions.amigaPartitions[1].inBootMenu = true;
    // Outside blank mode a menu needs an imported system: none here, so nothing is reserved.
    EXPECT_FALSE(c.bootMenuPlan());
    EXPECT_EQ(c.resolvePartitionLayout().totalImageBytes, c.totalImageBytes());

    // Goes back to unset, which is not the same as false. The plan below then comes from the
    // partition being bootable and having an image source, without being chosen by hand.
    c.partitions.amigaPartitions[1].inBootMenu.reset();
    c.partitions.amigaPartitions[1].bootable = true;
    c.partitions.amigaPartitions[1].imageSource =
        PartitionImageSource::make("/c.img", "DH0", "WB", 0x444F5301, 1, 1);
    ASSERT_TRUE(c.bootMenuPlan());
    const auto planned = c.resolvePartitionLayout();
    EXPECT_FALSE(planned.hasBlockingIssues());
    // The menu's own partition takes 16 MiB off the image before the others are laid out.
    EXPECT_EQ(planned.totalImageBytes, c.totalImageBytes() - 16 * mib);
}
