/*
 * Turns one partition's source, size and name into the captions shown for it. Each function reads
 * the partition it is given and returns text, so nothing is kept between calls. Where both are
 * set, an image source comes before a folder: the summary tests for it first, and the source text
 * looks at the image alone.
 */
#include "Orvane/core/partitions/PartitionContentSource.hpp"

#include <QCoreApplication>

#include <filesystem>

#include "buildkit/model/BlankPartitionSources.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane::PartitionContentSource {

using BuildKit::AmigaPartition;

namespace {

QString sourceUiText(const char* text) {
    return QCoreApplication::translate("PartitionContentSource", text);
}

// Steps back over trailing separators, since a path such as /work/games/ has an empty last
// component; its parent gives games. The has_relative_path test ends the loop at a bare root,
// whose parent is itself, and the name is then empty.
QString folderName(const std::string& path) {
    std::filesystem::path p(path);
    while (p.has_relative_path() && p.filename().empty())
        p = p.parent_path();
    return QString::fromStdString(p.filename().string());
}

} // namespace

QString sourceText(const AmigaPartition& partition) {
    if (partition.imageSource)
        return QString::fromStdString(partition.imageSource->displayName());
    return sourceUiText("(none)");
}

bool autoSizeEnabled(const AmigaPartition& partition) {
    return partition.normalizedSourceDirectoryPath().has_value() || partition.imageSource.has_value();
}

Summary contentSummary(const AmigaPartition& partition) {
    if (const auto& source = partition.imageSource) {
        const int64_t minimum = BuildKit::BlankPartitionSources::minimumMiB(*source, partition.fileSystem());
        // A fixed size is compared with the minimum: 256 MiB against a minimum of 300 turns the
        // caption orange, 300 does not. A partition sized automatically or taking the remaining
        // space counts as fitting, whatever sizeMiB holds.
        const bool fits =
            partition.autoSizeFromSource || partition.usesRemainingSpace || partition.sizeMiB >= minimum;
        return {
            (source->entryCount == 1 ? sourceUiText("1 entry (")
                                     : QString::number(source->entryCount) + sourceUiText(" entries (")) +
                QString::fromStdString(DiskKit::binaryByteCountText(source->contentBytes)) +
                sourceUiText(") are copied with their protection bits, comments and dates. Needs at least ") +
                QString::number(minimum) + sourceUiText(" MiB."),
            !fits};
    }
    if (const auto folder = partition.normalizedSourceDirectoryPath()) {
        const QString name = folderName(*folder);
        if (partition.autoSizeFromSource)
            return {sourceUiText("Estimated size is recalculated from ") + name +
                        sourceUiText(" before build."),
                    false};
        return {sourceUiText("Contents from ") + name + sourceUiText(" will be copied into the root of ") +
                    QString::fromStdString(partition.name) + ".",
                false};
    }
    // Reached with neither an image nor a folder set, so automatic sizing has nothing to measure
    // and the caption is a warning.
    if (partition.autoSizeFromSource)
        return {sourceUiText("Choose a source directory to size this partition automatically."), true};
    return {
        sourceUiText(
            "Assign a host directory to copy it into the root of this partition during blank-image builds."),
        false};
}

std::optional<QString> sourceImageSizeText(const AmigaPartition& partition) {
    // An absent size, zero and a negative one all end here, which is what lets the text below
    // dereference the optional.
    if (!partition.imageSource || partition.imageSource->sourceSizeBytes.value_or(0) < 1)
        return std::nullopt;
    return sourceUiText("In the image: ") +
           QString::fromStdString(DiskKit::binaryByteCountText(*partition.imageSource->sourceSizeBytes));
}

QString folderPanelTitle(const AmigaPartition& partition) {
    return sourceUiText("Select source directory for ") + QString::fromStdString(partition.name);
}

QString folderPanelMessage(const AmigaPartition& partition) {
    return sourceUiText("Contents are copied into the root of ") + QString::fromStdString(partition.name) +
           sourceUiText(" during blank-image builds.");
}

} // namespace Orvane::PartitionContentSource
