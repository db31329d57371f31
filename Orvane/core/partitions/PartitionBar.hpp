#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

// The proportional overview of the card at the top of the partition editor: the PiStorm boot
// partition, every Amiga partition in list order, the EXCHANGE partition at the end of the card
// and, when the fixed partitions do not fit, a red "Over by" segment. Pure: the view draws what
// these give.
namespace PartitionBar {

enum class SegmentKind { boot, partition, exchange, over };

struct Segment {
    SegmentKind kind = SegmentKind::partition;
    std::string objectName; // "segment.boot", "segment.<name>", "segment.exchange", "segment.over"
    std::optional<BuildKit::Uuid> partitionID;
    size_t colourIndex = 0; // the partition palette's entry, for partition segments
    int64_t mib = 0;        // what the width stands for
    QString line1;
    QString line2;
    // The same in fewer words, for a segment too narrow for the full lines: the name alone, the
    // size alone.
    QString shortLine1;
    QString shortLine2;
    QString toolTip;
    bool highlighted = false;
    double width = 0; // in points
    bool showsLabel = false;

    bool operator==(const Segment&) const = default;
};

inline constexpr double segmentHeight = 52;
inline constexpr double minimumSegmentWidth = 8;
inline constexpr double labelledSegmentWidth = 56;
inline constexpr double segmentSpacing = 1;

// "512 MiB", "2 GiB", "1.5 GiB", "1500 MiB": the sizes' shared text (mebibyteCountText).
QString partitionSizeText(int64_t mib);
// "FFS", "FFS-I", "SFS", "SFS2", "PFS3"; a text that names no filesystem counts as FFS.
QString fileSystemShortName(const BuildKit::AmigaPartition& partition);
// The second line of a partition's segment: the filesystem the build formats it with, its size
// (`shownMiB` when it gets more than its own) and "(remaining)" or "(auto)".
QString segmentSizeLine(const QString& fileSystem, const BuildKit::AmigaPartition& partition,
                        const BuildKit::ResolvedPartitionLayout& layout,
                        std::optional<int64_t> shownMiB = std::nullopt);

// The segments for a bar `width` points wide. Sizes are summed without overflowing: a hostile
// profile with sizes near 2^63 draws, it does not fail.
std::vector<Segment> segments(const BuildKit::BuildConfiguration& configuration,
                              const BuildKit::ResolvedPartitionLayout& layout, int64_t exchangeMiB,
                              const std::optional<BuildKit::Uuid>& selected, double width);

} // namespace PartitionBar

} // namespace Orvane
