#pragma once

#include <QString>

#include <optional>

#include "buildkit/model/AmigaPartition.hpp"

namespace Orvane {

// The texts of the rows that say where a partition's content comes from and how its size follows
// it. Pure.
namespace PartitionContentSource {

// The image source's display name, or "(none)".
QString sourceText(const BuildKit::AmigaPartition& partition);
// "Auto size from source" can be switched on: a folder (after trimming) or an image source.
bool autoSizeEnabled(const BuildKit::AmigaPartition& partition);

struct Summary {
    QString text;
    bool orange = false; // else the secondary colour
    bool operator==(const Summary&) const = default;
};
// The one caption under the rows.
Summary contentSummary(const BuildKit::AmigaPartition& partition);
// "In the image: 1.5 GiB" (binaryByteCountText) while the source's size is known and positive.
std::optional<QString> sourceImageSizeText(const BuildKit::AmigaPartition& partition);

// The folder panel's title and message, with the partition's current name.
QString folderPanelTitle(const BuildKit::AmigaPartition& partition);
QString folderPanelMessage(const BuildKit::AmigaPartition& partition);

} // namespace PartitionContentSource

} // namespace Orvane
