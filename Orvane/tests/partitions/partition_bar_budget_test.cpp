// The partition bar's segments and texts, the budget panel's summary and "Fit to budget".

#include <gtest/gtest.h>

#include "Orvane/core/partitions/PartitionBar.hpp"
#include "Orvane/core/partitions/PartitionBudget.hpp"
#include "Orvane/tests/partitions/EditorHarness.hpp"

using namespace Orvane;
using namespace BuildKit;
using Orvane::PartitionTesting::EditorHarness;

namespace {

constexpr int64_t barTestMiB = 1024 * 1024;

// Names are assigned by position, DH0, DH1 and so on, replacing whatever the caller gave. The
// segment object names checked below are built from them. The ids are kept, so a partition can
// still be selected by id.
BuildConfiguration barConfiguration(TargetPlatform platform, std::vector<AmigaPartition> partitions) {
    BuildConfiguration c;
    c.hardware.targetPlatform = platform;
    for (size_t i = 0; i < partitions.size(); ++i)
        partitions[i].name = "DH" + std::to_string(i);
    c.partitions.amigaPartitions = std::move(partitions);
    return c;
}

// Builds a layout by hand, with the byte and MiB fields in step. What is unallocated stops at 0
// while the fixed total is kept as given: 1000 usable and 1500 fixed give 0 unallocated and a
// visible excess of 500. The fixed total is not checked against any configuration, so callers must
// pass a matching one.
ResolvedPartitionLayout barLayout(int64_t usableMiB, int64_t fixedMiB, int64_t fatMiB = 0) {
    ResolvedPartitionLayout l;
    l.usableRdbBytes = usableMiB * barTestMiB;
    l.usableRdbMiB = usableMiB;
    l.fixedTotalBytes = fixedMiB * barTestMiB;
    l.unallocatedBytes = std::max<int64_t>(usableMiB - fixedMiB, 0) * barTestMiB;
    l.unallocatedMiB = std::max<int64_t>(usableMiB - fixedMiB, 0);
    l.effectiveFatMiB = fatMiB;
    return l;
}

std::vector<std::string> segmentNames(const std::vector<PartitionBar::Segment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments)
        out.push_back(s.objectName);
    return out;
}

} // namespace

TEST(PartitionEditorBar, SizeTextsAndShortNames) {
    // GiB only where that is exact to a tenth: 1126 MiB are 1.0996 GiB, which "1.1" would overstate.
    const std::pair<int64_t, const char*> sizes[] = {
        {512, "512 MiB"},   {2048, "2 GiB"},    {1536, "1.5 GiB"}, {1126, "1126 MiB"},
        {1500, "1500 MiB"}, {5000, "5000 MiB"}, {0, "0 MiB"},      {1023, "1023 MiB"}};
    for (const auto& [mib, text] : sizes)
        EXPECT_EQ(PartitionBar::partitionSizeText(mib).toStdString(), text) << mib;

    // The partition takes the remaining space, and 3000 less 1464 leaves 1536 MiB, shown as 1.5
    // GiB with the suffix that says where the size comes from.
    auto p = AmigaPartition::make("DH1", "Work", 1536, AmigaFileSystem::pfs3, false, 0, true);
    EXPECT_EQ(PartitionBar::segmentSizeLine("PFS3", p, barLayout(3000, 1464)).toStdString(),
              "PFS3 1.5 GiB (remaining)");
    p.usesRemainingSpace = false;
    p.autoSizeFromSource = true;
    EXPECT_EQ(PartitionBar::segmentSizeLine("PFS3", p, barLayout(3000, 1536)).toStdString(),
              "PFS3 1.5 GiB (auto)");
    p.autoSizeFromSource = false;
    // The optional last argument replaces the partition's own size in the text: 2048 is shown as 2
    // GiB although 1536 is stored. With both flags off there is no suffix.
    EXPECT_EQ(PartitionBar::segmentSizeLine("PFS3", p, barLayout(3000, 1536), 2048).toStdString(),
              "PFS3 2 GiB");
    // An unknown filesystem name is shown as FFS, the same fallback that the format row uses.
    p.fileSystemID = "nonsense";
    EXPECT_EQ(PartitionBar::fileSystemShortName(p).toStdString(), "FFS");
}

// The bar names each partition by what the build formats it with and draws the last one as far
// as the build runs it: a stored "FFS" partition is DOS\3 (FFS Intl), a non-bootable one of 2 GiB
// or more DOS\7, and without a remaining-space partition the last one takes what the others leave.
TEST(PartitionEditorBar, SegmentsSayWhatTheBuildWrites) {
    EditorHarness h;
    // Off PiStorm the bar has no boot or exchange segment, so the three partitions are the only
    // segments and share its whole width.
    h.edit([](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::classic; });
    h.choosePreset(SizePreset::minimal8);
    h.layout({AmigaPartition::make("", "System", 1024, AmigaFileSystem::ffs, true, 0, false),
              h.fixed(2048, AmigaFileSystem::ffs), h.fixed(512, AmigaFileSystem::pfs3)});
    const auto layout = h.vm.resolvedPartitionLayout();
    ASSERT_FALSE(layout.hasBlockingIssues());
    // Without unallocated space the last segment would equal its stored size, and the check that
    // it grows would prove nothing.
    ASSERT_GT(layout.unallocatedMiB, 0);
    const auto segments = PartitionBar::segments(h.vm.configuration(), layout, 0, std::nullopt, 1000);
    ASSERT_EQ(segments.size(), 3u);
    // The bootable partition stays FFS Intl, while the second one is non-bootable and exactly 2
    // GiB, which is already enough for long file names.
    EXPECT_EQ(segments[0].line2.toStdString(), "FFS-I 1 GiB");
    EXPECT_EQ(segments[1].line2.toStdString(), "FFS-Long 2 GiB");
    // The last partition stores 512 MiB but is drawn with everything the others leave added to it.
    EXPECT_EQ(segments[2].mib, 512 + layout.unallocatedMiB);
    EXPECT_EQ(segments[2].line2, "PFS3 " + PartitionBar::partitionSizeText(512 + layout.unallocatedMiB));
    double width = 0;
    for (const auto& s : segments)
        width += s.width;
    // Three segments have two gaps of one point, so 998 of the 1000 points are shared out. The
    // tolerance allows for small differences in the computed widths.
    EXPECT_NEAR(width, 1000 - 2, 1.0) << "the partitions fill the bar";
}

TEST(PartitionEditorBar, WidthsFollowTheSizesWithAFloorAndLabelsOnlyWhereTheyFit) {
    auto zero = AmigaPartition::make("", "Zero", 0, AmigaFileSystem::ffs, false, 0, false);
    auto small = AmigaPartition::make("", "Small", 55, AmigaFileSystem::ffs, false, 0, false);
    auto wide = AmigaPartition::make("", "Wide", 56, AmigaFileSystem::ffs, false, 0, false);
    // The sizes are chosen for the edges: 0 MiB meets the minimum width, and 55 and 56 lie on
    // either side of the width at which a label is drawn.
    const auto c = barConfiguration(TargetPlatform::classic, {zero, small, wide});
    // Three segments, two gaps: 1026 points less 2 share out 1024 MiB, one point each.
    auto layout = barLayout(1024, 111);
    layout.unallocatedBytes = layout.unallocatedMiB = 0; // the last partition gets nothing beyond its size
    const auto segments = PartitionBar::segments(c, layout, 0, std::nullopt, 1026);
    ASSERT_EQ(segmentNames(segments),
              (std::vector<std::string>{"segment.DH0", "segment.DH1", "segment.DH2"}));
    // A partition of 0 MiB would get no width at all, so the minimum of 8 points keeps it visible.
    EXPECT_EQ(segments[0].width, 8);
    // At one point per MiB a 55 MiB partition is 55 points wide and goes without a label, and one
    // more point is enough to show it.
    EXPECT_EQ(segments[1].width, 55);
    EXPECT_FALSE(segments[1].showsLabel);
    EXPECT_EQ(segments[2].width, 56);
    EXPECT_TRUE(segments[2].showsLabel);
    EXPECT_EQ(segments[2].line1.toStdString(), "DH2: Wide");
    for (const auto& s : segments)
        EXPECT_FALSE(s.highlighted) << "no boot segment off PiStorm, and nothing selected";

    // Without partitions and off PiStorm the bar has no segments, even though 1000 MiB are usable.
    EXPECT_TRUE(PartitionBar::segments(barConfiguration(TargetPlatform::classic, {}), barLayout(1000, 0), 0,
                                       std::nullopt, 500)
                    .empty());
}

TEST(PartitionEditorBar, OverBudgetPiStormBarAndItsOneHighlight) {
    auto a = AmigaPartition::make("", "Workbench", 1000, AmigaFileSystem::ffs, true, 0, false);
    auto b = AmigaPartition::make("", "Work", 500, AmigaFileSystem::pfs3, false, 0, false);
    const auto c = barConfiguration(TargetPlatform::pistorm, {a, b});
    // The partitions need 1500 MiB and 1000 are usable, so the layout is 500 over. The boot
    // partition and the exchange partition add 1024 MiB each.
    const auto layout = barLayout(1000, 1500, 1024);
    auto segments = PartitionBar::segments(c, layout, 1024, std::nullopt, 1000);
    // The order is fixed: the boot segment first, then the Amiga partitions, then the exchange
    // partition, and the excess at the end.
    EXPECT_EQ(segmentNames(segments), (std::vector<std::string>{"segment.boot", "segment.DH0", "segment.DH1",
                                                                "segment.exchange", "segment.over"}));
    EXPECT_EQ(segments.back().mib, 500);
    EXPECT_EQ(segments.back().line1.toStdString(), "Over by");
    EXPECT_EQ(segments.back().line2.toStdString(), "500 MiB");
    // Scaled to the fixed total (1500) plus the two FAT partitions, not to the usable 1000.
    EXPECT_DOUBLE_EQ(segments[1].width, 1000.0 / 3548.0 * 996.0);
    EXPECT_EQ(segments[3].line2.toStdString(), "FAT32 1 GiB");

    // Returning every highlighted name, not just the first, lets the checks below catch a second
    // highlight.
    auto highlighted = [](const std::vector<PartitionBar::Segment>& s) {
        std::vector<std::string> out;
        for (const auto& x : s)
            if (x.highlighted)
                out.push_back(x.objectName);
        return out;
    };
    // With nothing selected the boot segment is highlighted on PiStorm. A selected partition takes
    // the highlight from it, and an id that matches no partition highlights nothing.
    EXPECT_EQ(highlighted(segments), std::vector<std::string>{"segment.boot"});
    EXPECT_EQ(highlighted(PartitionBar::segments(c, layout, 1024, c.partitions.amigaPartitions[1].id, 1000)),
              std::vector<std::string>{"segment.DH1"});
    EXPECT_TRUE(highlighted(PartitionBar::segments(c, layout, 1024, Uuid::random(), 1000)).empty());
}

TEST(PartitionEditorBar, HostileSizesDrawWithoutOverflow) {
    EditorHarness h;
    h.edit([](BuildConfiguration& c) { c.hardware.targetPlatform = TargetPlatform::pistorm; });
    // Two sizes of 2^62 MiB already add up to 2^63, one more than a signed 64-bit integer can
    // hold, and in bytes even one of them is too large.
    h.layout({h.fixed(int64_t(1) << 62), h.fixed(int64_t(1) << 62), h.fixed(1024)});
    const auto segments = PartitionBar::segments(h.vm.configuration(), h.vm.resolvedPartitionLayout(),
                                                 h.vm.exchangePartitionMiB(), std::nullopt, 600);
    ASSERT_FALSE(segments.empty());
    for (const auto& s : segments) {
        // A broken total could give an infinite or undefined width, which would spoil the drawing,
        // so finiteness is checked before the minimum width.
        EXPECT_TRUE(std::isfinite(s.width)) << s.objectName;
        EXPECT_GE(s.width, PartitionBar::minimumSegmentWidth);
    }
    const auto summary = PartitionBudgetSummary::make(h.vm.configuration(), h.vm.resolvedPartitionLayout());
    EXPECT_TRUE(summary.isOverBudget);
    // A sum that wrapped around could turn negative and look like free space, so the excess must
    // come out positive.
    EXPECT_GT(summary.overBudgetMiB, 0);
}

TEST(PartitionEditorBudget, IssuesAreSortedByWeightThenTitle) {
    // The details number the issues in input order. Severity decides first, so error "B" comes
    // before warning "A". Issues 4 and 5 are equal in severity and title and must keep their input
    // order, which calls for a stable sort.
    const std::vector<PartitionLayoutIssue> issues{{IssueSeverity::error, "B", "1"},
                                                   {IssueSeverity::warning, "A", "2"},
                                                   {IssueSeverity::info, "A", "3"},
                                                   {IssueSeverity::error, "A", "4"},
                                                   {IssueSeverity::error, "A", "5"}};
    std::vector<std::string> order;
    for (const auto& issue : issuesInDisplayOrder(issues))
        order.push_back(issue.detail);
    EXPECT_EQ(order, (std::vector<std::string>{"4", "5", "1", "2", "3"}));
}

TEST(PartitionEditorBudget, SummaryStatistics) {
    auto fixed = AmigaPartition::make("", "A", 1000, AmigaFileSystem::ffs, true, 0, false);
    auto rest = AmigaPartition::make("", "B", 256, AmigaFileSystem::pfs3, false, 0, true);
    // 1255 less 1000 leaves 255 MiB for the remaining-space partition, one below the 256 it needs,
    // so the remainder counts as short.
    auto s = PartitionBudgetSummary::make(barConfiguration(TargetPlatform::pistorm, {fixed, rest}),
                                          barLayout(1255, 1000, 1024));
    EXPECT_EQ(s.remainderTitle.toStdString(), "Remaining");
    EXPECT_EQ(s.unallocatedMiB, 255);
    EXPECT_TRUE(s.remainderIsShort());
    EXPECT_FALSE(s.isOverBudget);
    EXPECT_EQ(s.effectiveFatMiB, 1024);

    // The same 255 MiB are not short here, because no partition depends on them. They are added to
    // the last partition, and the title names it.
    s = PartitionBudgetSummary::make(barConfiguration(TargetPlatform::classic, {fixed}),
                                     barLayout(1255, 1000));
    EXPECT_EQ(s.remainderTitle.toStdString(), "Added to DH0") << "the build extends the last partition";
    EXPECT_FALSE(s.remainderIsShort());
    s = PartitionBudgetSummary::make(barConfiguration(TargetPlatform::classic, {}), barLayout(1255, 0));
    EXPECT_EQ(s.remainderTitle.toStdString(), "Unallocated");

    // The excess is rounded up: under a MiB over reads as 1 MiB, what must come off.
    auto l = barLayout(1000, 1000);
    // Only 1000 bytes too many must still be reported as over budget. Rounding down would show 0
    // MiB and suggest that nothing has to be removed.
    l.fixedTotalBytes += 1000;
    s = PartitionBudgetSummary::make(barConfiguration(TargetPlatform::classic, {fixed}), l);
    EXPECT_TRUE(s.isOverBudget);
    EXPECT_EQ(s.overBudgetMiB, 1);
    EXPECT_EQ(s.overBudgetText.toStdString(), "1 MiB");
    // The fixed total is rounded to match the excess, here 1001 = 1000 + 1, so the figures shown
    // in the panel add up.
    EXPECT_EQ(s.fixedMiB, s.usableRdbMiB + s.overBudgetMiB);
}

TEST(PartitionEditorBudget, FitScalesFixedPartitionsInProportion) {
    struct Case {
        std::vector<int64_t> sizes; // 0: a remaining-space partition
        bool shrinks;
    };
    // The cases cover an even split, one with a remaining-space partition between the fixed ones,
    // one where small partitions meet the 256 MiB minimum, and one that already fits and must stay
    // as it is.
    const Case cases[] = {
        {{4000, 4000}, true}, {{4000, 0, 4000}, true}, {{8000, 256, 256}, true}, {{300, 300}, false}};
    for (const auto& tc : cases) {
        EditorHarness h;
        h.choosePreset(SizePreset::custom);
        h.edit([](BuildConfiguration& c) { c.partitions.totalImageGB = 6; });
        std::vector<AmigaPartition> partitions;
        for (int64_t size : tc.sizes)
            partitions.push_back(size == 0 ? h.remaining() : h.fixed(size));
        const auto ids = h.layout(partitions);
        // The usable size is read before the fit, since the expected sizes are worked out from the
        // state the fit starts with.
        const int64_t usable = h.vm.resolvedPartitionLayout().usableRdbMiB;
        const bool remaining = std::count(tc.sizes.begin(), tc.sizes.end(), 0) > 0;
        // A remaining-space partition has 256 MiB set aside for it before the rest is shared. With
        // 4000, 0, 4000 each fixed partition thus gets half of the usable size less 256.
        const int64_t budget = usable - (remaining ? 256 : 0);
        int64_t sum = 0;
        for (int64_t size : tc.sizes)
            sum += size;

        EXPECT_EQ(fitPartitionsToBudget(h.editor), tc.shrinks);
        for (size_t i = 0; i < ids.size(); ++i) {
            // The remaining-space partition has no size of its own to scale, and its 0 adds
            // nothing to the sum either.
            if (tc.sizes[i] == 0)
                continue;
            // Each share is cut down to whole MiB and then raised to 256 if it falls below.
            // Another order of operations could land one MiB off after the cut, so the formula is
            // best kept in this form.
            const int64_t expected =
                tc.shrinks
                    ? std::max<int64_t>(256, int64_t(double(tc.sizes[i]) / double(sum) * double(budget)))
                    : tc.sizes[i];
            EXPECT_EQ(h.at(ids[i]).sizeMiB, expected) << tc.sizes[i];
        }
    }
}

TEST(PartitionEditorBudget, NoBudgetLeftChangesNothing) {
    EditorHarness h;
    h.choosePreset(SizePreset::custom);
    h.edit([](BuildConfiguration& c) {
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.partitions.totalImageGB = 2;
        c.partitions.sizeReductionMB = 1740;
    });
    h.layout({h.fixed(1000), h.remaining()});
    // This confirms the premise: the large margin leaves at most 256 MiB, which the
    // remaining-space partition needs for itself, so nothing is left for the fixed one.
    ASSERT_LE(h.vm.resolvedPartitionLayout().usableRdbMiB, 256);
    const auto before = h.vm.configuration();
    EXPECT_FALSE(fitPartitionsToBudget(h.editor));
    // The whole configuration is compared, so a fit that gives up after changing some field would
    // be caught as well.
    EXPECT_EQ(h.vm.configuration(), before);
}

// From 8 GB (300 MB margin) the fit leaves the layout within the budget, under the same margin.
TEST(PartitionEditorBudget, FitFromEightGigabytesStaysWithinBudget) {
    EditorHarness h;
    h.choosePreset(SizePreset::minimal8);
    // The partitions need 10000 MiB and 8 GB cannot hold them. This fit shrinks the partitions,
    // where the image-size card's fit enlarges the image instead.
    h.layout({h.fixed(6000, AmigaFileSystem::ffs), h.fixed(4000, AmigaFileSystem::ffs)});
    ASSERT_TRUE(
        PartitionBudgetSummary::make(h.vm.configuration(), h.vm.resolvedPartitionLayout()).isOverBudget);
    EXPECT_TRUE(fitPartitionsToBudget(h.editor));
    EXPECT_EQ(h.preset, SizePreset::custom);
    EXPECT_EQ(h.vm.sectionPartitions().sizeReductionMB, 300);
    // The layout is resolved again after the fit, so the result is judged by the sizes now stored
    // and by the 300 MB margin still in force.
    EXPECT_FALSE(
        PartitionBudgetSummary::make(h.vm.configuration(), h.vm.resolvedPartitionLayout()).isOverBudget);
}
