#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BuildIssue.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit {

// A finding about a partition layout. Plain English, never localised.
struct PartitionLayoutIssue {
    using Severity = IssueSeverity;

    Severity severity = Severity::error;
    std::string title;
    std::string detail;

    BuildIssue buildIssue() const { return BuildIssue::make(severity, title, detail); }
    bool operator==(const PartitionLayoutIssue&) const = default;
};

struct NormalizedPartitionLayoutInputs {
    int64_t totalImageGB = 0;
    int64_t fatPartitionMiB = 0;
    std::vector<AmigaPartition> partitions;
    bool operator==(const NormalizedPartitionLayoutInputs&) const = default;
};

struct ResolvedPartitionLayout {
    struct Partition {
        std::string name;
        std::string label;
        int64_t requestedSizeMiB = 0;
        int64_t resolvedSizeMiB = 0;
        int64_t resolvedBytes = 0;
        bool usesRemainingSpace = false;
        AmigaFileSystem fileSystem = AmigaFileSystem::ffs;
        int64_t blockSize = 0;
        bool bootable = false;
        int64_t bootPriority = 0;
        bool operator==(const Partition&) const = default;
    };

    TargetPlatform platform = TargetPlatform::pistorm;
    // The image less the boot menu's share and the EXCHANGE area: what must reach 2 GB.
    int64_t totalImageBytes = 0;
    int64_t requestedFatMiB = 0;
    int64_t effectiveFatMiB = 0;
    // The cylinders of the Rigid Disk Block slice that the partitions of the list share, as the
    // disk is created: the slice less its first two cylinders and the boot menu's partition.
    int64_t usableRdbBytes = 0;
    int64_t usableRdbMiB = 0;
    // What the partitions with a size take: the whole cylinders each size holds.
    int64_t fixedTotalBytes = 0;
    // What the remaining-space partition gets; without one, what the last partition gets beyond
    // the size it was given. 0 when the fixed partitions do not fit.
    int64_t unallocatedBytes = 0;
    int64_t unallocatedMiB = 0;
    std::vector<Partition> partitions;
    std::vector<PartitionLayoutIssue> issues;

    std::vector<PartitionLayoutIssue> blockingIssues() const;
    // What the fixed partitions exceed the usable space by, in MiB rounded up: taking this much
    // off them makes them fit. 0 when they fit.
    int64_t overBudgetMiB() const;
    // The checks of space pass: the image is at least 2 GB and the fixed partitions fit, with
    // 256 MiB left for a remaining-space partition when there is one.
    bool fitsImage() const;
    std::optional<PartitionLayoutIssue> firstBlockingIssue() const;
    bool hasBlockingIssues() const;

    bool operator==(const ResolvedPartitionLayout&) const = default;
};

// Checks a planned layout against the image size before anything is written, and works out the
// size each partition really gets. Pure; callable from any thread.
namespace PartitionLayoutResolver {

inline constexpr int64_t minimumImageBytes = 2'000'000'000;
inline constexpr int64_t minimumPartitionMiB = 256;
inline constexpr int64_t piStormFatValidationFloorMiB = 256;
inline constexpr int64_t piStormEffectiveFatFloorMiB = 1024;
inline constexpr int64_t tailSafetyMiB = 32;
// AmigaDOS limits of what reaches the Rigid Disk Block and the volumes (Latin-1 bytes).
inline constexpr size_t maximumNameBytes = 31;
inline constexpr size_t maximumLabelBytes = 30;

// Repairs the inputs quietly: image size within 2-1000 GB, one remaining-space partition at most,
// fixed partitions of at least 256 MiB, allowed block sizes, the PiStorm FAT size within
// 256-8192 MiB. The FAT size is not fitted to the image here: that is derived with the layout
// (derivedFatMiB), so a moment's small image never shrinks the size the user keeps.
NormalizedPartitionLayoutInputs normalizeInputs(TargetPlatform platform, int64_t totalImageGB,
                                                int64_t fatPartitionMiB,
                                                const std::vector<AmigaPartition>& partitions);

// The EMU68BOOT size a PiStorm layout gets on an image of `imageBytes` from the stored size: at
// most what leaves 512 MiB of the image for the rest, and within 256-8192 MiB.
int64_t derivedFatMiB(int64_t fatPartitionMiB, int64_t imageBytes);

// What of an image does not go to the partitions of the list: the EXCHANGE area at the end of a
// PiStorm card, and the boot menu's own partition, which comes first in the slice.
struct ImageExtras {
    int64_t exchangeMiB = 0;
    std::optional<int64_t> bootMenuPartitionMiB;
};
// The share of the image a planned boot menu takes for the 2 GB floor.
inline constexpr int64_t bootMenuReserveBytes = 16'777'216;

// Lays the partitions out on an image of `imageBytes` as the disk creation does
// (DiskPlacement). Never changes its inputs and never fails: every problem is a finding (all of
// severity error).
ResolvedPartitionLayout resolve(TargetPlatform platform, int64_t imageBytes, int64_t fatPartitionMiB,
                                const std::vector<AmigaPartition>& partitions,
                                const ImageExtras& extras = {});

} // namespace PartitionLayoutResolver

} // namespace BuildKit
