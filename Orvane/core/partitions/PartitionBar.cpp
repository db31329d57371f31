/*
 * Computes the segments of the card overview from a configuration and its resolved layout. The
 * sizes are first summed into one total, which sets the scale; then the segments are built in card
 * order, and a shared last step gives them their width and decides whether they have room for a
 * label. Size and filesystem texts come from small helpers, so full and short lines word a size
 * the same way. Nothing is stored between calls.
 */
#include "Orvane/core/partitions/PartitionBar.hpp"

#include <QCoreApplication>

#include <algorithm>

#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/nativecore/BuiltFileSystem.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane::PartitionBar {

using BuildKit::AmigaPartition;
using BuildKit::BuildConfiguration;
using BuildKit::ResolvedPartitionLayout;
using BuildKit::TargetPlatform;

namespace {

// The context name is part of the lookup key. Under another name the existing translations would
// not be found and Qt would return the source text.
QString barText(const char* text) {
    return QCoreApplication::translate("PartitionBar", text);
}

} // namespace

QString partitionSizeText(int64_t mib) {
    return QString::fromStdString(DiskKit::mebibyteCountText(mib));
}

QString fileSystemShortName(const AmigaPartition& partition) {
    return QString::fromStdString(BuildKit::shortName(partition.fileSystem()));
}

// A remaining-space partition shows what the layout leaves over; its own size and shownMiB are
// both ignored. Otherwise shownMiB wins over the stored size, as in "PFS3 5 GiB" for a 4 GiB
// partition that gets 1 GiB more. The "(auto)" mark can follow either size.
QString segmentSizeLine(const QString& fileSystem, const AmigaPartition& partition,
                        const ResolvedPartitionLayout& layout, std::optional<int64_t> shownMiB) {
    const QString fs = fileSystem + " ";
    if (partition.usesRemainingSpace)
        return fs + partitionSizeText(layout.unallocatedMiB) + barText(" (remaining)");
    const QString size = partitionSizeText(shownMiB.value_or(partition.sizeMiB));
    if (!partition.autoSizeFromSource)
        return fs + size;
    return fs + size + barText(" (auto)");
}

std::vector<Segment> segments(const BuildConfiguration& configuration, const ResolvedPartitionLayout& layout,
                              int64_t exchangeMiB, const std::optional<BuildKit::Uuid>& selected,
                              double width) {
    using BuildKit::saturatingAdd;
    const auto& partitions = configuration.partitions.amigaPartitions;
    const bool isPiStorm = configuration.hardware.targetPlatform == TargetPlatform::pistorm;
    // Compared in bytes, because an excess smaller than one MiB could vanish in whole MiB figures.
    const bool isOver = layout.usableRdbBytes < layout.fixedTotalBytes;
    const int64_t overMiB = layout.overBudgetMiB();
    // When the partitions do not fit, the Amiga share of the scale is what they ask for, not what
    // is usable: 1000 MiB usable and 200 over give 1200. Saturating sums keep huge sizes at the
    // limit of int64_t instead of overflowing.
    const int64_t amigaMiB = isOver ? saturatingAdd(layout.usableRdbMiB, overMiB) : layout.usableRdbMiB;
    const int64_t fatMiB = layout.effectiveFatMiB;
    const int64_t totalMiB = saturatingAdd(saturatingAdd(amigaMiB, fatMiB), exchangeMiB);
    const bool anyRemaining = std::any_of(partitions.begin(), partitions.end(),
                                          [](const AmigaPartition& p) { return p.usesRemainingSpace; });
    // Must count the same segments that are pushed below, under the same conditions, since the
    // gaps between them are taken from this number.
    const size_t segmentCount =
        partitions.size() + (isPiStorm ? 1 : 0) + (exchangeMiB > 0 ? 1 : 0) + (isOver ? 1 : 0);

    // One point is taken off per gap: a bar of 500 points with four segments shares out 497. A
    // very narrow bar can make this negative, which the minimum width in widthOf absorbs.
    const double shared = std::max(width, 1.0) - static_cast<double>(segmentCount > 0 ? segmentCount - 1 : 0);
    // At least 1, so a layout with a total of zero does not divide by zero.
    const double divisor = static_cast<double>(std::max<int64_t>(totalMiB, 1));
    // With 497 points to share and a total of 4096 MiB, a segment of 1024 MiB gets 124.25 points.
    // Negative sizes count as zero, and tiny ones are raised to the 8 points that keep them
    // visible.
    auto widthOf = [&](int64_t mib) {
        return std::max(minimumSegmentWidth,
                        static_cast<double>(std::max<int64_t>(mib, 0)) / divisor * shared);
    };
    // Needs mib to be set already, as the width comes from it; call it last, when the segment is
    // filled in. At 56 points or more the label is shown.
    auto finish = [&](Segment s) {
        s.width = widthOf(s.mib);
        s.showsLabel = s.width >= labelledSegmentWidth;
        return s;
    };

    // Named by what the build formats them with, not by the filesystem stored for them.
    const auto built = BuildKit::BuiltFileSystem::forPartitions(configuration);
    std::vector<Segment> out;
    // The capped size drives the width, while the texts give the FAT size itself. The segment is
    // highlighted while no partition is selected, which matches the boot panel shown under the bar
    // in that state.
    if (isPiStorm) {
        Segment boot;
        boot.kind = SegmentKind::boot;
        boot.objectName = "segment.boot";
        boot.mib = std::min(fatMiB, totalMiB);
        boot.line1 = "EMU68BOOT";
        boot.line2 = "FAT32 " + partitionSizeText(fatMiB);
        boot.shortLine1 = boot.line1;
        boot.shortLine2 = partitionSizeText(fatMiB);
        boot.highlighted = !selected.has_value();
        out.push_back(finish(boot));
    }
    for (size_t i = 0; i < partitions.size(); ++i) {
        const AmigaPartition& p = partitions[i];
        Segment s;
        s.kind = SegmentKind::partition;
        s.objectName = "segment." + p.name;
        s.partitionID = p.id;
        // Colours repeat after eight partitions: the ninth has index 0 again.
        s.colourIndex = i % 8;
        s.mib = p.usesRemainingSpace ? layout.unallocatedMiB : p.sizeMiB;
        s.line1 = QString::fromStdString(p.name + ": " + p.label);
        // The built list is matched by position. Should it be shorter than the partition list, the
        // filesystem stored for the partition is shown instead of reading past its end.
        const QString fileSystem =
            i < built.size() ? QString::fromStdString(BuildKit::BuiltFileSystem::shortTitle(built[i]))
                             : fileSystemShortName(p);
        // Without a remaining-space partition the build runs the last one to the end of the image.
        if (!anyRemaining && !isOver && i + 1 == partitions.size() && layout.unallocatedMiB > 0)
            s.mib = saturatingAdd(p.sizeMiB, layout.unallocatedMiB);
        // Passing s.mib hands over the extended size of the last partition, so text and width
        // agree: 4096 MiB with 1024 unallocated reads 5 GiB.
        s.line2 = segmentSizeLine(fileSystem, p, layout, s.mib);
        s.shortLine1 = QString::fromStdString(p.name);
        s.shortLine2 = partitionSizeText(s.mib);
        s.highlighted = selected && *selected == p.id;
        out.push_back(finish(s));
    }
    // Zero means no EXCHANGE partition; the test agrees with the one in segmentCount.
    if (exchangeMiB >= 1) {
        Segment s;
        s.kind = SegmentKind::exchange;
        s.objectName = "segment.exchange";
        s.mib = exchangeMiB;
        s.line1 = "EXCHANGE";
        s.line2 = "FAT32 " + partitionSizeText(exchangeMiB);
        s.shortLine1 = s.line1;
        s.shortLine2 = partitionSizeText(exchangeMiB);
        s.toolTip = barText("A FAT32 partition both the Amiga and a PC can read.");
        out.push_back(finish(s));
    }
    if (isOver) {
        Segment s;
        s.kind = SegmentKind::over;
        s.objectName = "segment.over";
        s.mib = overMiB;
        s.line1 = barText("Over by");
        s.line2 = partitionSizeText(overMiB);
        s.shortLine1 = s.line1;
        s.shortLine2 = s.line2;
        out.push_back(finish(s));
    }
    return out;
}

} // namespace Orvane::PartitionBar
