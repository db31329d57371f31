#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

class MainViewModel;

// Which rows and controls the detail editor of one partition shows, and the small texts and
// choices its rows are made of. Pure: decided from the configuration and the interface mode.
namespace PartitionDetail {

inline constexpr size_t maximumPartitions = 8;

// What stands in the Size row's slot after the slider.
enum class SizeSlot { field, remaining, automatic };

struct Rows {
    bool addMenu = false; // "Add partitions from an existing image or a card…"
    bool removeButton = false;
    bool addButton = false;
    SizeSlot sizeSlot = SizeSlot::field;
    int64_t sliderMaximumMiB = 512;
    bool useRemaining = false;    // not on the first partition
    bool contentBlock = false;    // source, sizing, boot-menu and boot rows, notes, summary
    bool sourceFolderRow = false; // blank-image builds, while no image source is set
    bool bootMenuRows = false;
    bool bootRow = false;         // Advanced mode, inside the content block
    bool bootableEnabled = false; // not on the first partition
    bool priorityEnabled = false; // while bootable
    bool largeFFSWarning = false;
    bool operator==(const Rows&) const = default;
};

// `maximumMiB` is the partition's `maximumSizeMiB`.
Rows rows(const BuildKit::BuildConfiguration& configuration, bool usesBootManager, UIMode uiMode,
          size_t index, int64_t maximumMiB);

// Whether the build gives the partition at `index` long names (DOS\7) because of its size.
bool showsLargeFFSWarning(const BuildKit::BuildConfiguration& configuration, size_t index);
QString largeFFSWarningText(const BuildKit::AmigaPartition& partition);

// "NAME — label".
QString headerTitle(const BuildKit::AmigaPartition& partition);
// The filesystems the build tells apart: FFS Intl and PFS3. FFS and FFS Intl are both built as
// DOS\3, so the one entry stands for both; SFS and SFS2 are not offered.
std::vector<BuildKit::AmigaFileSystem> fileSystemPickerEntries();
// The entry that stands for the partition's filesystem: FFS Intl for FFS, FFS Intl and a text that
// names no filesystem.
size_t fileSystemPickerIndex(const BuildKit::AmigaPartition& partition);
// What the build formats the partition at `index` with where it takes no choice: the block size
// ("2048 B"), and the one line that says which DOS type it writes and why there is no picker for it.
struct BuiltFormat {
    QString blockSize;
    QString note;
    bool operator==(const BuiltFormat&) const = default;
};
BuiltFormat builtFormat(const BuildKit::BuildConfiguration& configuration, size_t index);
QString priorityLabel(const BuildKit::AmigaPartition& partition);

} // namespace PartitionDetail

} // namespace Orvane
