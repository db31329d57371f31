/*
 * Decides from a configuration, an index and the interface mode what the editor of one partition
 * shows. rows starts from a struct of defaults, sets its flags one by one and asks
 * showsLargeFFSWarning for the last. The warning and the format note both recompute the built file
 * systems, so they follow the configuration passed in. An index past the list gives defaults,
 * false or an empty format rather than an error.
 */
#include "Orvane/core/partitions/PartitionDetailRows.hpp"

#include <QCoreApplication>

#include <algorithm>

#include "Orvane/core/partitions/PartitionBar.hpp"
#include "buildkit/nativecore/BuiltFileSystem.hpp"

namespace Orvane::PartitionDetail {

using BuildKit::AmigaFileSystem;
using BuildKit::AmigaPartition;
using BuildKit::BuildConfiguration;
using BuildKit::BuildMode;

namespace {

QString detailText(const char* text) {
    return QCoreApplication::translate("PartitionDetail", text);
}

bool countsAsFFS(const AmigaPartition& partition) {
    const AmigaFileSystem fs = partition.fileSystem(); // ffs for a text that names none
    return fs == AmigaFileSystem::ffs || fs == AmigaFileSystem::ffsIntl;
}

} // namespace

Rows rows(const BuildConfiguration& configuration, bool usesBootManager, UIMode uiMode, size_t index,
          int64_t maximumMiB) {
    Rows r;
    const auto& partitions = configuration.partitions.amigaPartitions;
    if (index >= partitions.size())
        return r;
    const AmigaPartition& p = partitions[index];
    const BuildMode mode = configuration.build.mode;
    const bool blank = mode == BuildMode::buildBlank;
    r.addMenu = usesBootManager;
    if (uiMode == UIMode::advanced || blank) {
        // The first partition can go only in a blank-image build that has at least one other;
        // later ones can go wherever these buttons are shown.
        r.removeButton = index > 0 || (blank && partitions.size() >= 2);
        r.addButton = partitions.size() < maximumPartitions;
    }
    // Remaining space wins when both flags are set.
    r.sizeSlot = p.usesRemainingSpace   ? SizeSlot::remaining
                 : p.autoSizeFromSource ? SizeSlot::automatic
                                        : SizeSlot::field;
    // The editor's limit can be as low as 256, its smallest size, so the slider's end is held at
    // 512 or more; setSizeSlider still cuts a dragged value to the real limit.
    r.sliderMaximumMiB = std::max<int64_t>(maximumMiB, 512);
    r.useRemaining = index > 0;
    // The built system partition is matched by id, not by position. A bootable build keeps the
    // content block off it, while a blank build shows the block for each partition.
    const auto built = configuration.builtSystemPartition();
    const bool isBuiltSystem = built && built->id == p.id;
    r.contentBlock = blank || (mode == BuildMode::buildBootable && usesBootManager && !isBuiltSystem);
    r.sourceFolderRow = r.contentBlock && blank && !p.imageSource;
    r.bootMenuRows = r.contentBlock && configuration.options.bootManagerEnabled;
    r.bootRow = r.contentBlock && uiMode == UIMode::advanced;
    r.bootableEnabled = index > 0;
    r.priorityEnabled = p.bootable;
    r.largeFFSWarning = showsLargeFFSWarning(configuration, index);
    return r;
}

bool showsLargeFFSWarning(const BuildConfiguration& configuration, size_t index) {
    const auto built = BuildKit::BuiltFileSystem::forPartitions(configuration);
    return index < built.size() && built[index].longNamesForSize;
}

QString largeFFSWarningText(const AmigaPartition& partition) {
    return PartitionBar::fileSystemShortName(partition) +
           detailText(
               " above 2 GiB is unreliable — this partition will be formatted as FFS with long file names "
               "(DOS7) instead. Choose PFS3 if you prefer.");
}

QString headerTitle(const AmigaPartition& partition) {
    return QString::fromStdString(partition.name + " — " + partition.label);
}

std::vector<AmigaFileSystem> fileSystemPickerEntries() {
    return {AmigaFileSystem::ffsIntl, AmigaFileSystem::pfs3};
}

size_t fileSystemPickerIndex(const AmigaPartition& partition) {
    // These numbers are positions in fileSystemPickerEntries, so the two must change together. A
    // file system outside the FFS pair, SFS included, gets the PFS3 entry.
    return countsAsFFS(partition) ? 0 : 1;
}

BuiltFormat builtFormat(const BuildConfiguration& configuration, size_t index) {
    const auto built = BuildKit::BuiltFileSystem::forPartitions(configuration);
    if (index >= built.size())
        return {};
    // With 2048-byte blocks the size reads 2048 B and the %1 of the chosen note becomes 2048. A
    // tag other than PDS3 and DOS7 takes the DOS\3 note.
    const QString size = QString::number(built[index].blockBytes);
    const std::string& tag = built[index].tag;
    return {size + " B",
            tag == "PDS3" ? detailText("The build formats PFS3 with %1-byte blocks.").arg(size)
            : tag == "DOS7"
                ? detailText("The build formats FFS as DOS\\7 (FFS with long file names) with "
                             "%1-byte blocks.")
                      .arg(size)
                : detailText("The build formats FFS as DOS\\3 (FFS Intl) with %1-byte blocks.").arg(size)};
}

QString priorityLabel(const AmigaPartition& partition) {
    return detailText("Priority ") + QString::number(partition.bootPriority);
}

} // namespace Orvane::PartitionDetail
