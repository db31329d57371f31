/*
 * Turns what the user does on the size card into edits of the view model's configuration and
 * derives what the card shows from that state. The total and the margin are stored first and then
 * run through normalizePartitionInputs, so a later read can give another value than the one
 * entered. The size preset lives in the PartitionEditor, not in the configuration edit, so the
 * setters of the total bring it in line after storing. The functions that choose rows, titles and
 * the partition area change nothing.
 */
#include "Orvane/core/partitions/ImageSize.hpp"

#include <algorithm>
#include <cmath>

#include "Orvane/core/buildscreen/BuildSummary.hpp"
#include "Orvane/core/partitions/PartitionEditor.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"

namespace Orvane::ImageSize {

using BuildKit::AmigaPartition;
using BuildKit::BuildConfiguration;
using BuildKit::BuildMode;

namespace {

// Rounds to whole GB, so 31.6 gives 32. NaN is caught first because std::clamp would let it
// through, and converting it to an integer is undefined. The bounds of 1e15 keep the conversion
// inside int64_t; they are no limit on the image size, which is left to normalising.
int64_t sliderGB(double value) {
    if (std::isnan(value))
        return sliderMinimumGB;
    return static_cast<int64_t>(std::clamp(std::round(value), -1.0e15, 1.0e15));
}

// False for a preset that has no size of its own, so such a preset does not count as standing for
// any total.
bool presetHasSize(SizePreset preset, int64_t gb) {
    const auto& size = sizePresetInfo(preset).imageGB;
    return size && *size == gb;
}

} // namespace

// A blank build shows the details in simple mode too, and the fit row appears there alone. The
// layout is resolved last, after the cheaper tests: without details or a remaining-space partition
// the call is skipped.
Rows rows(const MainViewModel& vm, UIMode uiMode) {
    Rows r;
    const bool blank = vm.buildMode() == BuildMode::buildBlank;
    r.details = uiMode == UIMode::advanced || blank;
    r.fitRow = r.details && blank;
    const auto& partitions = vm.sectionPartitions().amigaPartitions;
    const bool remaining = std::any_of(partitions.begin(), partitions.end(),
                                       [](const AmigaPartition& p) { return p.usesRemainingSpace; });
    r.remainingWarning = r.details && remaining && vm.resolvedPartitionLayout().unallocatedMiB <= 255;
    return r;
}

// Custom is dropped when three things hold together: simple mode, a build that is not blank, and a
// current preset other than Custom. The rest keep the order of sizePresets().
std::vector<SizePreset> presetChoices(UIMode uiMode, BuildMode mode, SizePreset current) {
    std::vector<SizePreset> choices;
    for (const SizePresetInfo& info : sizePresets()) {
        if (info.preset == SizePreset::custom && uiMode == UIMode::simple && mode != BuildMode::buildBlank &&
            current != SizePreset::custom)
            continue;
        choices.push_back(info.preset);
    }
    return choices;
}

// Asks rows() whether the total is on show, so title and card follow one rule. With a total of 32
// and no margin the label is followed by " (32 GB)"; with a margin of 500 it is followed by " (32
// GB less 500 MB: ...)", ending in the text of totalSizeText.
QString presetTitle(SizePreset preset, const MainViewModel& vm, UIMode uiMode) {
    if (preset != SizePreset::custom || rows(vm, uiMode).details)
        return sizePresetLabel(preset);
    // Simple mode has no field for the margin kept below the card's size, so the title says what
    // the image comes to when the margin takes something off.
    const auto& parts = vm.sectionPartitions();
    if (parts.sizeReductionMB <= 0)
        return sizePresetLabel(preset) + QString(" (%1 GB)").arg(parts.totalImageGB);
    return sizePresetLabel(preset) +
           QString(" (%1 GB less %2 MB: %3)")
               .arg(parts.totalImageGB)
               .arg(parts.sizeReductionMB)
               .arg(QString::fromStdString(totalSizeText(parts.totalImageGB, parts.sizeReductionMB)));
}

// The clamp affects the slider's position, not the stored total: a stored 2 GB puts the handle at
// 4 while totalField still gives 2.
double totalSlider(const MainViewModel& vm) {
    return static_cast<double>(
        std::clamp(vm.sectionPartitions().totalImageGB, sliderMinimumGB, sliderMaximumGB));
}

// The preset is compared with the rounded slider value n, not with the total read back after
// normalising. A preset whose size equals n is kept.
void setTotalSlider(PartitionEditor& editor, double value) {
    MainViewModel& vm = editor.vm();
    const int64_t n = sliderGB(value);
    vm.editConfiguration([n](BuildConfiguration& c) { c.partitions.totalImageGB = n; });
    vm.normalizePartitionInputs();
    if (presetHasSize(editor.sizePreset(), n)) {
        vm.normalizePartitionInputs();
        return;
    }
    editor.becomeCustom();
}

int64_t totalField(const MainViewModel& vm) {
    return vm.sectionPartitions().totalImageGB;
}

// Unlike the slider, this compares the preset with the total as normalised. A typed 2000 that
// normalising brings down to 1000 is therefore matched as 1000, the size the build will use.
void setTotalField(PartitionEditor& editor, int64_t value) {
    MainViewModel& vm = editor.vm();
    const int64_t n = std::clamp<int64_t>(value, 0, fieldMaximumGB);
    vm.editConfiguration([n](BuildConfiguration& c) { c.partitions.totalImageGB = n; });
    vm.normalizePartitionInputs();
    if (presetHasSize(editor.sizePreset(), vm.sectionPartitions().totalImageGB))
        return;
    editor.setSizePreset(SizePreset::custom);
}

void setSizeReductionMB(MainViewModel& vm, int64_t value) {
    vm.editConfiguration([value](BuildConfiguration& c) { c.partitions.sizeReductionMB = value; });
    vm.normalizePartitionInputs();
}

// The preset is set in the editor and its values are applied to the configuration in a separate
// step; one without the other would leave picker and sizes apart.
void resetPreset(PartitionEditor& editor) {
    editor.setSizePreset(SizePreset::recommended32);
    applySizePreset(editor.vm(), SizePreset::recommended32, editor.vm().userDefaults());
}

// Works on a copy of the configuration and puts it back whole. When the required size equals the
// total, the copy goes back unchanged and the preset stays as it is.
bool fitImageToPartitions(PartitionEditor& editor) {
    MainViewModel& vm = editor.vm();
    BuildConfiguration c = vm.configuration();
    const int64_t required = c.requiredImageGB();
    if (required == c.partitions.totalImageGB) {
        vm.setConfiguration(c);
        return false;
    }
    c.partitions.totalImageGB = required;
    vm.setConfiguration(c);
    vm.normalizePartitionInputs();
    vm.applyTransferTargetDefault();
    // The lambda's c is the view model's configuration and hides the local copy, which is out of
    // date by now. The mirrors are synced last so that they take in what normalising and the
    // transfer default changed.
    vm.editConfiguration([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
    editor.becomeCustom();
    return true;
}

// A selected id that is no longer in the list is treated like no selection: the boot panel on
// PiStorm, otherwise the first partition, or no area for an empty list.
Area partitionArea(const BuildConfiguration& configuration, const std::optional<BuildKit::Uuid>& selected) {
    const auto& partitions = configuration.partitions.amigaPartitions;
    if (selected) {
        for (const AmigaPartition& p : partitions)
            if (p.id == *selected)
                return p.id;
    }
    if (configuration.hardware.targetPlatform == BuildKit::TargetPlatform::pistorm)
        return BootPanel{};
    if (partitions.empty())
        return NoArea{};
    return partitions.front().id;
}

// Normalising comes first even when a selection exists, and the list is read after it, so the id
// returned belongs to the normalised list. An existing selection is handed back without checking
// that it is still in the list.
std::optional<BuildKit::Uuid> selectFirstPartitionIfNone(MainViewModel& vm,
                                                         const std::optional<BuildKit::Uuid>& selected) {
    vm.normalizePartitionInputs();
    if (selected)
        return selected;
    const auto& partitions = vm.sectionPartitions().amigaPartitions;
    if (partitions.empty())
        return std::nullopt;
    return partitions.front().id;
}

} // namespace Orvane::ImageSize
