#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

class PartitionEditor;

// Whether the Amiga partitions fit the space the image leaves for the Rigid Disk Block, and what
// the layout resolver found wrong with them, as the budget panel shows it.
// Usable, fixed and remainder (or over) are whole MiB that add up: usable = fixed + remainder, or
// fixed = usable + over.
struct PartitionBudgetSummary {
    int64_t fixedMiB = 0;
    bool hasRemainingPartition = false;
    // "Remaining"; without a remaining-space partition, "Added to DH1": the build extends the last
    // partition over what the others leave ("Unallocated" only for an empty list).
    QString remainderTitle;
    bool isOverBudget = false;
    int64_t overBudgetMiB = 0; // rounded up: taking this much off makes the layout fit
    QString overBudgetText;    // "511 MiB", as the layout check words the same excess
    int64_t unallocatedMiB = 0;
    int64_t usableRdbMiB = 0;
    int64_t effectiveFatMiB = 0;
    std::vector<BuildKit::PartitionLayoutIssue> issues; // in display order
    // No partition takes the remaining space and at least a partition's worth of the image is
    // left over, which the build adds to the last partition: what the panel says, and the
    // partition "Use remaining" marks as taking it, so the editor shows the size it gets.
    struct UnusedSpace {
        QString note;
        BuildKit::Uuid lastPartition;
        bool operator==(const UnusedSpace&) const = default;
    };
    std::optional<UnusedSpace> unusedSpace;

    // The third statistic is orange: a remaining-space partition gets less than 256 MiB.
    bool remainderIsShort() const { return hasRemainingPartition && unallocatedMiB < 256; }

    static PartitionBudgetSummary make(const BuildKit::BuildConfiguration& configuration,
                                       const BuildKit::ResolvedPartitionLayout& layout);
};

// Errors before warnings before notes; at equal weight by title; equal ones keep their order.
bool layoutIssueDisplayOrder(const BuildKit::PartitionLayoutIssue& a,
                             const BuildKit::PartitionLayoutIssue& b);
std::vector<BuildKit::PartitionLayoutIssue>
issuesInDisplayOrder(std::vector<BuildKit::PartitionLayoutIssue> issues);

// "Fit to budget": scales the fixed-size partitions down, in proportion, to the usable space (less
// 256 MiB kept for a remaining-space partition), none below 256 MiB; the preset then reads Custom,
// total and margin unchanged. False when there was nothing to shrink.
bool fitPartitionsToBudget(PartitionEditor& editor);

// "Use remaining": the last partition is marked as taking the space the others leave, which the
// build gives it anyway. False when there is no such space (see PartitionBudgetSummary::unusedSpace).
bool useUnusedSpace(PartitionEditor& editor);

} // namespace Orvane
