#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/settings/SizePresets.hpp"
#include "buildkit/model/BuildConfiguration.hpp"

namespace Orvane {

class MainViewModel;
class PartitionEditor;

// The "Image size" card of the build screen: how large the image or card is (a preset or a total
// in GB), how much smaller it is made so it fits real cards, and which of the partition editor's
// parts are shown. Main thread only.
namespace ImageSize {

inline constexpr int64_t sliderMinimumGB = 4;
inline constexpr int64_t sliderMaximumGB = 1000;
inline constexpr int64_t fieldMaximumGB = 2000;

// What the card shows besides its title and preset row.
struct Rows {
    bool details = false;          // the total row, bar, partition area and budget
    bool fitRow = false;           // "Fit Image to Partitions" (blank-image builds)
    bool remainingWarning = false; // a remaining-space partition would get less than 256 MiB
    bool operator==(const Rows&) const = default;
};
Rows rows(const MainViewModel& vm, UIMode uiMode);

// The presets the picker offers: all seven, without Custom in the simple mode of a bootable build
// unless the size is Custom already (the picker then shows it rather than nothing).
std::vector<SizePreset> presetChoices(UIMode uiMode, BuildKit::BuildMode mode, SizePreset current);
// A preset's title in the picker: Custom names the size where the card shows no total of its own.
QString presetTitle(SizePreset preset, const MainViewModel& vm, UIMode uiMode);

double totalSlider(const MainViewModel& vm);
// The total from the slider; the preset stays when it stands for that total, else becomes Custom.
void setTotalSlider(PartitionEditor& editor, double value);
int64_t totalField(const MainViewModel& vm);
// The total from the field, held within 0 ... 2000 before normalising keeps it within 2 ... 1000.
void setTotalField(PartitionEditor& editor, int64_t value);
// The shrink margin as typed; the preset is not touched.
void setSizeReductionMB(MainViewModel& vm, int64_t value);
// "Reset": the recommended preset, applied.
void resetPreset(PartitionEditor& editor);

// Sets the image size to what the partitions need under the shrink margin in force; the preset
// then reads Custom. False when the image already had that size.
bool fitImageToPartitions(PartitionEditor& editor);

// What the area under the bar shows: the detail editor of a partition, the boot-partition panel
// (PiStorm with nothing selected) or nothing.
struct BootPanel {
    bool operator==(const BootPanel&) const = default;
};
struct NoArea {
    bool operator==(const NoArea&) const = default;
};
using Area = std::variant<NoArea, BootPanel, BuildKit::Uuid>;
Area partitionArea(const BuildKit::BuildConfiguration& configuration,
                   const std::optional<BuildKit::Uuid>& selected);

// The selection when the card appears: kept when set, else the first partition (none for an
// empty list). Normalises the partition inputs first.
std::optional<BuildKit::Uuid> selectFirstPartitionIfNone(MainViewModel& vm,
                                                         const std::optional<BuildKit::Uuid>& selected);

} // namespace ImageSize

} // namespace Orvane
