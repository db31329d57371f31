#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "VivovUveziRev/model/BuildConfiguration.hpp"

namespace Orvane {

class PartitionEditor;

// Whether the Amiga partitions fit the space the image leaves for the Rigid Disk Block, and what
// the layout resolver found wrong with them, as the budget panel shows it.
struct PartitionBudgetSummary {
    int64_t fixedMiB = 0;
    bool hasRemainingPartition = false;
    QString remainderTitle; // "Remaining" or "Unallocated"
    bool isOverBudget = false;
    int64_t overBudgetMiB = 0; // truncated, while the resolver's own text rounds up
    int64_t unallocatedMiB = 0;
    int64_t usableRdbMiB = 0;
    int64_t effectiveFatMiB = 0;
    std::vector<VivovUveziRev::PartitionLayoutIssue> issues; // in display order
    // No partition takes the remaining space and at least a partition's worth of the image is
    // left over: what the panel says, and the partition "Use remaining" gives it to (the last).
    struct UnusedSpace {
        QString note;
        VivovUveziRev::Uuid lastPartition;
        bool operator==(const UnusedSpace&) const = default;
    };
    std::optional<UnusedSpace> unusedSpace;

    // The third statistic is orange: a remaining-space partition gets less than 256 MiB.
    bool remainderIsShort() const { return hasRemainingPartition && unallocatedMiB < 256; }

    static PartitionBudgetSummary make(const VivovUveziRev::BuildConfiguration& configuration,
                                       const VivovUveziRev::ResolvedPartitionLayout& layout);
};

// Errors before warnings before notes; at equal weight by title; equal ones keep their order.
bool layoutIssueDisplayOrder(const VivovUveziRev::PartitionLayoutIssue& a,
                             const VivovUveziRev::PartitionLayoutIssue& b);
std::vector<VivovUveziRev::PartitionLayoutIssue>
issuesInDisplayOrder(std::vector<VivovUveziRev::PartitionLayoutIssue> issues);

// "Fit to budget": scales the fixed-size partitions down, in proportion, to the usable space (less
// 256 MiB kept for a remaining-space partition), none below 256 MiB. The preset becomes Custom
// first, so the budget is the one under the Custom shrink margin and the layout just fitted is not
// pushed over again by the margin switch. False when there was nothing to shrink.
bool fitPartitionsToBudget(PartitionEditor& editor);

// "Use remaining": the last partition takes the space no partition uses. False when there is none
// to give it (see PartitionBudgetSummary::unusedSpace).
bool useUnusedSpace(PartitionEditor& editor);

} // namespace Orvane
