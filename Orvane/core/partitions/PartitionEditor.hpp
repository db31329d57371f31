#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Orvane/core/settings/SizePresets.hpp"
#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/SystemFacts.hpp"

namespace Orvane {

class MainViewModel;

// The operations every control of the partition editor reads and writes the Amiga partitions
// through. A partition is addressed by its id, looked up again at every read and write, since the
// list can change between drawing a control and the user acting on it. A setter for an id that is
// gone changes nothing. Main thread only.
class PartitionEditor {
public:
    // The card-size preset the main window keeps: reading it, and recording another one. An edit
    // here marks the size Custom without applying Custom's defaults: the total and the shrink
    // margin in force stay, so the image is built as large as the window says.
    struct PresetHost {
        std::function<SizePreset()> sizePreset;
        std::function<void(SizePreset)> setSizePreset;
    };

    static constexpr int64_t smallestSizeMiB = 256;
    // Kept free for a remaining-space partition when another partition is sized.
    static constexpr int64_t remainingSpaceReserveMiB = 256;

    PartitionEditor(MainViewModel& vm, PresetHost preset);

    MainViewModel& vm() const { return vm_; }
    SizePreset sizePreset() const { return preset_.sizePreset(); }
    // Records the preset; nothing of the configuration changes with it.
    void setSizePreset(SizePreset preset) { preset_.setSizePreset(preset); }

    std::optional<size_t> partitionIndex(const BuildKit::Uuid& id) const;
    // A copy of the partition as it stands now.
    std::optional<BuildKit::AmigaPartition> partition(const BuildKit::Uuid& id) const;
    // Writes the list back, normalises the partition inputs, re-applies the transfer-target
    // default and syncs the older flat partition fields.
    void storePartitions(const std::vector<BuildKit::AmigaPartition>& partitions);
    // The usable space less the other fixed partitions and, when another partition takes the
    // remaining space, its reserve; at least 256. Computed without overflow whatever the sizes.
    int64_t maximumSizeMiB(const BuildKit::Uuid& id) const;
    // The same on the largest image a layout can have: the most Fit Image to Partitions can
    // make room for.
    int64_t absoluteMaximumSizeMiB(const BuildKit::Uuid& id) const;

    int64_t sizeMiB(const BuildKit::Uuid& id) const;
    // At least 256, no upper limit; clears automatic sizing.
    void setSizeMiB(const BuildKit::Uuid& id, int64_t value);
    double sizeSlider(const BuildKit::Uuid& id) const;
    // Clears the remaining space and automatic sizing, stores the rounded value within 256 and the
    // limit, and marks the size Custom.
    void setSizeSlider(const BuildKit::Uuid& id, double value);

    // `ffs` for a filesystem text that names none.
    BuildKit::AmigaFileSystem fileSystem(const BuildKit::Uuid& id) const;
    // Also sets the block size: 2048 for FFS and FFS Intl, 512 for the others.
    void setFileSystem(const BuildKit::Uuid& id, BuildKit::AmigaFileSystem fileSystem);
    bool bootable(const BuildKit::Uuid& id) const;
    void setBootable(const BuildKit::Uuid& id, bool value);
    int64_t bootPriority(const BuildKit::Uuid& id) const;
    // Clamped to -128 ... 127.
    void setBootPriority(const BuildKit::Uuid& id, int64_t value);
    bool mountsAtBoot(const BuildKit::Uuid& id) const;
    // On stores no value (not false), off stores true.
    void setMountAtBoot(const BuildKit::Uuid& id, bool value);
    bool usesRemainingSpace(const BuildKit::Uuid& id) const;
    // On moves the flag to this partition alone; off leaves it a fixed partition of at least 256.
    void setUsesRemainingSpace(const BuildKit::Uuid& id, bool value);
    bool autoSize(const BuildKit::Uuid& id) const;
    void setAutoSize(const BuildKit::Uuid& id, bool value);
    // Whether the configuration offers the partition on its boot menu; setting stores the choice
    // explicitly, so it no longer follows the automatic rule.
    bool bootMenuEntry(const BuildKit::Uuid& id) const;
    void setBootMenuEntry(const BuildKit::Uuid& id, bool value);
    std::optional<std::string> kickstartPath(const BuildKit::Uuid& id) const;
    void setKickstartPath(const BuildKit::Uuid& id, const std::optional<std::string>& path);
    // Empty text stores none; any other text is stored as typed.
    std::string menuTitle(const BuildKit::Uuid& id) const;
    void setMenuTitle(const BuildKit::Uuid& id, const std::string& title);
    std::string belongsTo(const BuildKit::Uuid& id) const;
    void setBelongsTo(const BuildKit::Uuid& id, const std::string& imagePath);
    // The raw value of the chosen line; empty for the automatic one.
    std::string emu68Line(const BuildKit::Uuid& id) const;
    // A text that is no line's raw value (the empty text among them) chooses the automatic line.
    void setEmu68Line(const BuildKit::Uuid& id, const std::string& raw);
    // The source folder as the partition holds it, trimmed; none for a blank one.
    std::optional<std::string> sourceDirectory(const BuildKit::Uuid& id) const;
    // A folder replaces any image source; none (or blanks) clears it.
    void setSourceDirectory(const BuildKit::Uuid& id, const std::optional<std::string>& path);
    // Clears the folder, and automatic sizing with it.
    void clearSourceFolder(const BuildKit::Uuid& id);
    void clearImageSource(const BuildKit::Uuid& id);
    // "Same Size as in the Image": the preset becomes Custom when the size changed.
    void sizeToSourceImage(const BuildKit::Uuid& id);
    bool isAdjustmentChosen(const BuildKit::Uuid& id, BuildKit::SystemAdjustment adjustment) const;
    // Stored as an explicit entry, false included, so it overrides the default choice.
    void setAdjustment(const BuildKit::Uuid& id, BuildKit::SystemAdjustment adjustment, bool on);

    // The label of the Emu68 picker's automatic entry for the line detected for a system.
    static QString automaticEmu68Label(std::optional<BuildKit::Emu68Line> detected);

    // The preset becomes Custom, total and margin as they are, and the inputs are normalised again.
    void becomeCustom();

    // "Add partition": a new partition at the end (PFS3 in blank-image builds, FFS otherwise),
    // named for the target; its id, for the selection.
    BuildKit::Uuid addPartition();
    // "Remove partition": removes the partition when the rules allow and renames the rest by
    // position. The Transfer folder's and the WHDLoad games' partitions follow their partition
    // under its new name; a removed one leaves the choice empty (automatic). Returns the
    // partition to select next: the first one, or none for an empty list.
    std::optional<BuildKit::Uuid> removePartition(const BuildKit::Uuid& id);
    // The size field was submitted: the stored size held within 256 and the absolute maximum.
    void commitPartitionSize(const BuildKit::Uuid& id);

private:
    // `usableMiB` less the other fixed partitions and the remaining space's reserve; at least 256.
    int64_t sizeLimitMiB(const BuildKit::Uuid& id, int64_t usableMiB) const;
    // Edits the partition with `id` in a copy of the list and stores it; false when it is gone.
    bool edit(const BuildKit::Uuid& id, const std::function<void(BuildKit::AmigaPartition&)>& change);
    template <typename T>
    T read(const BuildKit::Uuid& id, T fallback,
           const std::function<T(const BuildKit::AmigaPartition&)>& get) const {
        const auto p = partition(id);
        return p ? get(*p) : fallback;
    }

    MainViewModel& vm_;
    PresetHost preset_;
};

} // namespace Orvane
