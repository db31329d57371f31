/*
 * Sums up how the Amiga partitions use the space left for them and carries out the two remedies
 * the panel offers. The summary is built purely from a configuration and its resolved layout. The
 * remedies work through the PartitionEditor: they read the current state from its view model,
 * return false without changing anything when there is nothing to do, and otherwise store the new
 * partitions.
 */
#include "Orvane/core/partitions/PartitionBudget.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

#include "Orvane/core/buildscreen/LayoutTexts.hpp"
#include "Orvane/core/partitions/PartitionBar.hpp"
#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/CheckedMath.hpp"

namespace Orvane {

using BuildKit::AmigaPartition;
using BuildKit::PartitionLayoutIssue;

namespace {

bool anyTakesRemainingSpace(const std::vector<AmigaPartition>& partitions) {
    return std::any_of(partitions.begin(), partitions.end(),
                       [](const AmigaPartition& p) { return p.usesRemainingSpace; });
}

} // namespace

// The texts and figures are a snapshot, so a summary has to be made again after an edit. The note
// on unused space needs at least two partitions, none of them taking the remaining space, and a
// layout that fits.
PartitionBudgetSummary PartitionBudgetSummary::make(const BuildKit::BuildConfiguration& configuration,
                                                    const BuildKit::ResolvedPartitionLayout& layout) {
    PartitionBudgetSummary s;
    s.hasRemainingPartition = anyTakesRemainingSpace(configuration.partitions.amigaPartitions);
    const auto& partitions = configuration.partitions.amigaPartitions;
    // The empty list has to be ruled out before the last branch, because back() on an empty vector
    // is undefined.
    s.remainderTitle = s.hasRemainingPartition ? QCoreApplication::translate("PartitionBudget", "Remaining")
                       : partitions.empty()    ? QCoreApplication::translate("PartitionBudget", "Unallocated")
                                               : addedToLastPartitionTitle(partitions.back());
    // Bytes decide, so an excess of less than one MiB counts as over budget too; the MiB figure
    // beside it is for display.
    s.isOverBudget = layout.usableRdbBytes < layout.fixedTotalBytes;
    s.overBudgetMiB = layout.overBudgetMiB();
    s.overBudgetText = QString::number(s.overBudgetMiB) + " MiB";
    s.unallocatedMiB = layout.unallocatedMiB;
    // Fixed is derived from this figure. With 1000 usable and 300 unallocated it is 700; with 1000
    // usable and 200 over it is 1200.
    s.usableRdbMiB = layout.usableRdbMiB;
    // Whole MiB of three figures that must add up: the fixed partitions are what the other two
    // leave (within a MiB of the cylinders they take).
    s.fixedMiB = s.isOverBudget ? BuildKit::saturatingAdd(s.usableRdbMiB, s.overBudgetMiB)
                                : s.usableRdbMiB - s.unallocatedMiB;
    s.effectiveFatMiB = layout.effectiveFatMiB;
    s.issues = issuesInDisplayOrder(layout.issues);
    // The build lays the last partition out to the end of the image, whatever size it was given;
    // cylinder rounding leaves a little over, so only a partition's worth is worth a word.
    if (!s.hasRemainingPartition && !s.isOverBudget && partitions.size() >= 2 &&
        s.unallocatedMiB >= BuildKit::PartitionLayoutResolver::minimumPartitionMiB)
        s.unusedSpace = UnusedSpace{
            QCoreApplication::translate("PartitionBudget",
                                        "%1 is the last partition, so the build extends it to the end of the "
                                        "image: %2 more than the size set here.")
                .arg(QString::fromStdString(partitions.back().name),
                     PartitionBar::partitionSizeText(s.unallocatedMiB)),
            partitions.back().id};
    return s;
}

// Makes a fresh summary instead of taking one from the panel, so the partition marked is the last
// one of the current list. Normalising comes after the mark so that it works on the new state.
bool useUnusedSpace(PartitionEditor& editor) {
    MainViewModel& vm = editor.vm();
    const auto unused =
        PartitionBudgetSummary::make(vm.configuration(), vm.resolvedPartitionLayout()).unusedSpace;
    if (!unused)
        return false;
    editor.setUsesRemainingSpace(unused->lastPartition, true);
    vm.normalizePartitionInputs();
    return true;
}

// Compares the numeric values of the severities, larger first, so the order on screen depends on
// the order of that enum. Equal severity and title give false both ways round, as std::stable_sort
// requires.
bool layoutIssueDisplayOrder(const PartitionLayoutIssue& a, const PartitionLayoutIssue& b) {
    if (a.severity != b.severity)
        return static_cast<int>(a.severity) > static_cast<int>(b.severity);
    return a.title < b.title;
}

// Takes the list by value and sorts that copy, so the layout's own list keeps its order.
std::vector<PartitionLayoutIssue> issuesInDisplayOrder(std::vector<PartitionLayoutIssue> issues) {
    std::stable_sort(issues.begin(), issues.end(), layoutIssueDisplayOrder);
    return issues;
}

// With 4096 MiB usable and 256 kept back, the budget is 3840. Fixed partitions of 3072 and 4608
// sum to 7680, so they are halved to 1536 and 2304.
bool fitPartitionsToBudget(PartitionEditor& editor) {
    MainViewModel& vm = editor.vm();
    // A copy, so storing partitions later does not disturb this list.
    const auto partitions = vm.configuration().partitions.amigaPartitions;
    int64_t budget = vm.resolvedPartitionLayout().usableRdbMiB;
    if (anyTakesRemainingSpace(partitions))
        budget = std::max<int64_t>(budget - PartitionEditor::remainingSpaceReserveMiB, 0);
    // Ids are collected rather than positions, because the list is read anew for every partition
    // below. Negative sizes add nothing to the sum.
    std::vector<BuildKit::Uuid> fixed;
    int64_t sum = 0;
    for (const AmigaPartition& p : partitions) {
        if (p.usesRemainingSpace)
            continue;
        fixed.push_back(p.id);
        sum = BuildKit::saturatingAdd(sum, std::max<int64_t>(p.sizeMiB, 0));
    }
    // Partitions that already fit are left alone, and so is a budget of zero, which gives nothing
    // to scale to. Past this point the sum is above zero, so the division below is sound.
    if (!(budget > 0 && budget < sum))
        return false;
    // Sum and budget stay as taken before the loop, so every share is measured against the same
    // whole. Reading the list again picks up what the previous round stored.
    for (const auto& id : fixed) {
        auto list = vm.configuration().partitions.amigaPartitions;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const AmigaPartition& p) { return p.id == id; });
        // A partition that is no longer in the list is passed over.
        if (found == list.end())
            continue;
        // Rounded down, so that rounding itself does not push the shares above the budget. A share
        // below the smallest size is then raised to it.
        const double share = std::floor(static_cast<double>(std::max<int64_t>(found->sizeMiB, 0)) /
                                        static_cast<double>(sum) * static_cast<double>(budget));
        found->sizeMiB = std::max<int64_t>(PartitionEditor::smallestSizeMiB, static_cast<int64_t>(share));
        editor.storePartitions(list);
    }
    // Done once, after the last size is stored, since the sizes no longer come from a preset.
    editor.becomeCustom();
    return true;
}

} // namespace Orvane
