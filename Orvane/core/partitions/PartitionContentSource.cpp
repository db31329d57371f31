#include "Orvane/core/partitions/PartitionContentSource.hpp"

#include <QCoreApplication>

#include <filesystem>

#include "VivovUveziRev/model/BlankPartitionSources.hpp"
#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane::PartitionContentSource {

using VivovUveziRev::AmigaPartition;

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("PartitionContentSource", text);
}

QString lastComponent(const std::string& path) {
    std::filesystem::path p(path);
    while (p.has_relative_path() && p.filename().empty())
        p = p.parent_path();
    return QString::fromStdString(p.filename().string());
}

} // namespace

QString sourceText(const AmigaPartition& partition) {
    if (partition.imageSource)
        return QString::fromStdString(partition.imageSource->displayName());
    return tr("(none)");
}

bool autoSizeEnabled(const AmigaPartition& partition) {
    return partition.normalizedSourceDirectoryPath().has_value() || partition.imageSource.has_value();
}

Summary contentSummary(const AmigaPartition& partition) {
    if (const auto& source = partition.imageSource) {
        const int64_t minimum =
            VivovUveziRev::BlankPartitionSources::minimumMiB(*source, partition.fileSystem());
        const bool fits =
            partition.autoSizeFromSource || partition.usesRemainingSpace || partition.sizeMiB >= minimum;
        return {QString::number(source->entryCount) + tr(" entries (") +
                    QString::fromStdString(VadozIrezEve::byteCountText(source->contentBytes)) +
                    tr(") are copied with their protection bits, comments and dates. Needs at least ") +
                    QString::number(minimum) + tr(" MiB."),
                !fits};
    }
    if (const auto folder = partition.normalizedSourceDirectoryPath()) {
        const QString name = lastComponent(*folder);
        if (partition.autoSizeFromSource)
            return {tr("Estimated size is recalculated from ") + name + tr(" before build."), false};
        return {tr("Contents from ") + name + tr(" will be copied into the root of ") +
                    QString::fromStdString(partition.name) + ".",
                false};
    }
    if (partition.autoSizeFromSource)
        return {tr("Choose a source directory to size this partition automatically."), true};
    return {
        tr("Assign a host directory to copy it into the root of this partition during blank-image builds."),
        false};
}

std::optional<QString> sourceImageSizeText(const AmigaPartition& partition) {
    if (!partition.imageSource || partition.imageSource->sourceSizeBytes.value_or(0) < 1)
        return std::nullopt;
    return tr("In the image: ") +
           QString::fromStdString(VadozIrezEve::binaryByteCountText(*partition.imageSource->sourceSizeBytes));
}

QString folderPanelTitle(const AmigaPartition& partition) {
    return tr("Select source directory for ") + QString::fromStdString(partition.name);
}

QString folderPanelMessage(const AmigaPartition& partition) {
    return tr("Contents are copied into the root of ") + QString::fromStdString(partition.name) +
           tr(" during blank-image builds.");
}

} // namespace Orvane::PartitionContentSource
