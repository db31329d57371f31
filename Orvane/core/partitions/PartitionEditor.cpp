/*
 * Reads and changes the partitions held by the view model, looking each one up by id in a fresh
 * copy of the configuration. Most setters go through edit, which changes one partition in a copied
 * list and hands the list to storePartitions to be written back, normalised and mirrored. A setter
 * may make several such edits, so normalisation also runs between its steps. Adding and removing
 * work on the whole configuration and repeat the same sequence themselves. Slider,
 * remaining-space, automatic-size, add, remove and commit operations also record the Custom
 * preset.
 */
#include "Orvane/core/partitions/PartitionEditor.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Orvane/core/cardread/PartitionSourceEdits.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/model/PartitionNaming.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace Orvane {

using BuildKit::AmigaFileSystem;
using BuildKit::AmigaPartition;
using BuildKit::Emu68Line;
using BuildKit::SystemAdjustment;
using BuildKit::Uuid;

namespace {

// A double outside the 64-bit range (or not a number) cannot be converted without undefined
// behaviour: such values are held at the range's ends.
int64_t roundedHalfAwayFromZero(double value) {
    // NaN becomes 0, which setSizeSlider then raises to the smallest size.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    // The bound lies just under 2^63, about 9.223e18, so a rounded value that passes both tests
    // fits the cast. Infinities are caught here as well. In between, 300.5 gives 301 and -300.5
    // gives -301.
    if (rounded >= 9.2e18)
        return INT64_MAX;
    if (rounded <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(rounded);
}

} // namespace

// The view model is held by reference and must outlive the editor. Both callbacks have to be set
// before they are used, because calling an empty std::function throws.
PartitionEditor::PartitionEditor(MainViewModel& vm, PresetHost preset)
    : vm_(vm), preset_(std::move(preset)) {}

// The index describes the list at this moment; an edit that adds or removes partitions makes it
// stale, so look it up again rather than keep it.
std::optional<size_t> PartitionEditor::partitionIndex(const Uuid& id) const {
    const auto configuration = vm_.configuration();
    const auto& partitions = configuration.partitions.amigaPartitions;
    for (size_t i = 0; i < partitions.size(); ++i) {
        if (partitions[i].id == id)
            return i;
    }
    return std::nullopt;
}

std::optional<AmigaPartition> PartitionEditor::partition(const Uuid& id) const {
    const auto configuration = vm_.configuration();
    for (const AmigaPartition& p : configuration.partitions.amigaPartitions) {
        if (p.id == id)
            return p;
    }
    return std::nullopt;
}

// The list is stored first so that normalisation and the transfer default work on the new values.
// Both may change the view model's configuration, so it is read again before the mirrors are
// synced; writing back the earlier local copy would undo their work. The mirrors come last and so
// reflect the normalised partitions.
void PartitionEditor::storePartitions(const std::vector<AmigaPartition>& partitions) {
    auto configuration = vm_.configuration();
    configuration.partitions.amigaPartitions = partitions;
    vm_.setConfiguration(configuration);
    vm_.normalizePartitionInputs();
    vm_.applyTransferTargetDefault();
    configuration = vm_.configuration();
    configuration.syncLegacyPartitionMirrors();
    vm_.setConfiguration(configuration);
}

// The change runs on a copy of the list taken beforehand, and the whole copy is then stored. It
// should therefore touch just the partition it is given: an edit made through the view model
// inside it would be overwritten. An unknown id returns before anything is written.
bool PartitionEditor::edit(const Uuid& id, const std::function<void(AmigaPartition&)>& change) {
    auto partitions = vm_.configuration().partitions.amigaPartitions;
    const auto found = std::find_if(partitions.begin(), partitions.end(),
                                    [&](const AmigaPartition& p) { return p.id == id; });
    if (found == partitions.end())
        return false;
    change(*found);
    storePartitions(partitions);
    return true;
}

// The edits before this call were normalised under the previous preset, so the inputs are
// normalised once more after Custom is recorded.
void PartitionEditor::becomeCustom() {
    preset_.setSizePreset(SizePreset::custom);
    vm_.normalizePartitionInputs();
}

int64_t PartitionEditor::maximumSizeMiB(const Uuid& id) const {
    return sizeLimitMiB(id, vm_.resolvedPartitionLayout().usableRdbMiB);
}

int64_t PartitionEditor::absoluteMaximumSizeMiB(const Uuid& id) const {
    // The largest total the layout takes is the one normalisation holds a larger one to.
    auto largest = vm_.configuration();
    // This happens on a copy, so the user's own total stays as it is. The sizes of the other
    // partitions are still taken from the live configuration in sizeLimitMiB.
    largest.partitions.totalImageGB = std::numeric_limits<int64_t>::max();
    largest.normalizePartitionInputs();
    return sizeLimitMiB(id, largest.resolvePartitionLayout().usableRdbMiB);
}

// Shared by both maximums, which differ only in the usable space they pass. With 4000 MiB usable,
// 1000 in other fixed partitions and another one taking the remaining space, the limit is 4000 -
// 1000 - 256 = 2744. With 900 usable the result would be -356 and is raised to 256. An unknown id
// also gives 256.
int64_t PartitionEditor::sizeLimitMiB(const Uuid& id, int64_t usableMiB) const {
    const auto configuration = vm_.configuration();
    const auto& partitions = configuration.partitions.amigaPartitions;
    if (!partitionIndex(id))
        return smallestSizeMiB;
    int64_t fixed = 0;
    int64_t reserve = 0;
    for (const AmigaPartition& p : partitions) {
        // The partition's own size is left out, since the limit says what it may grow to.
        if (p.id == id)
            continue;
        // The reserve is assigned rather than added up, and the stored size of a remaining-space
        // partition is ignored. A negative fixed size counts as 0, so it cannot enlarge the limit.
        if (p.usesRemainingSpace)
            reserve = remainingSpaceReserveMiB;
        else
            fixed = BuildKit::saturatingAdd(fixed, std::max<int64_t>(0, p.sizeMiB));
    }
    const int64_t result = BuildKit::saturatingSub(BuildKit::saturatingSub(usableMiB, fixed), reserve);
    return std::max(smallestSizeMiB, result);
}

int64_t PartitionEditor::sizeMiB(const Uuid& id) const {
    return read<int64_t>(id, smallestSizeMiB, [](const AmigaPartition& p) { return p.sizeMiB; });
}

void PartitionEditor::setSizeMiB(const Uuid& id, int64_t value) {
    const auto p = partition(id);
    if (!p)
        return;
    // Automatic sizing is switched off in an edit of its own, so the flag is already gone when the
    // edit that writes the number is normalised. The preset is not touched here;
    // commitPartitionSize records Custom and applies the upper limit.
    if (p->autoSizeFromSource)
        edit(id, [](AmigaPartition& q) { q.autoSizeFromSource = false; });
    edit(id, [value](AmigaPartition& q) { q.sizeMiB = std::max(smallestSizeMiB, value); });
}

double PartitionEditor::sizeSlider(const Uuid& id) const {
    const auto p = partition(id);
    if (!p)
        return static_cast<double>(smallestSizeMiB);
    const int64_t maximum = maximumSizeMiB(id);
    // A remaining-space partition shows the unallocated space instead of its stored size. With a
    // maximum of 3000, 5000 unallocated shows as 3000 and 100 shows as 256.
    if (p->usesRemainingSpace) {
        const int64_t unallocated = vm_.resolvedPartitionLayout().unallocatedMiB;
        return static_cast<double>(unallocated >= smallestSizeMiB ? std::min(unallocated, maximum)
                                                                  : smallestSizeMiB);
    }
    // Only the displayed value is limited: a stored 900 with a maximum of 700 shows as 700 and
    // stays 900 until the slider is moved.
    return static_cast<double>(std::max(smallestSizeMiB, std::min(p->sizeMiB, maximum)));
}

void PartitionEditor::setSizeSlider(const Uuid& id, double value) {
    const auto p = partition(id);
    if (!p)
        return;
    if (p->usesRemainingSpace)
        edit(id, [](AmigaPartition& q) { q.usesRemainingSpace = false; });
    if (p->autoSizeFromSource)
        edit(id, [](AmigaPartition& q) { q.autoSizeFromSource = false; });
    // The limit is read after both flags are cleared, because those edits normalise the
    // configuration and can change the layout it is computed from. With a limit of 2000, a dragged
    // 5000 is stored as 2000 and 300.5 as 301.
    const int64_t maximum = maximumSizeMiB(id);
    const int64_t size = std::max(smallestSizeMiB, std::min(maximum, roundedHalfAwayFromZero(value)));
    edit(id, [size](AmigaPartition& q) { q.sizeMiB = size; });
    becomeCustom();
}

// The same fallback answers an id that is gone and a stored text that matches no file system, so a
// caller cannot tell the two apart.
AmigaFileSystem PartitionEditor::fileSystem(const Uuid& id) const {
    return read<AmigaFileSystem>(id, AmigaFileSystem::ffs, [](const AmigaPartition& p) {
        return BuildKit::fromRawValue<AmigaFileSystem>(p.fileSystemID).value_or(AmigaFileSystem::ffs);
    });
}

void PartitionEditor::setFileSystem(const Uuid& id, AmigaFileSystem fileSystem) {
    if (!edit(id, [fileSystem](AmigaPartition& q) {
            q.fileSystemID = std::string(BuildKit::rawValue(fileSystem));
        }))
        return;
    // The block size is written in a second edit, after the new file system has been stored and
    // normalised. It replaces the previous block size at each call, even when the same file system
    // is chosen again.
    const bool ffsFamily = fileSystem == AmigaFileSystem::ffs || fileSystem == AmigaFileSystem::ffsIntl;
    edit(id, [ffsFamily](AmigaPartition& q) { q.blockSize = ffsFamily ? 2048 : 512; });
}

bool PartitionEditor::bootable(const Uuid& id) const {
    return read<bool>(id, false, [](const AmigaPartition& p) { return p.bootable; });
}

void PartitionEditor::setBootable(const Uuid& id, bool value) {
    edit(id, [value](AmigaPartition& q) { q.bootable = value; });
}

int64_t PartitionEditor::bootPriority(const Uuid& id) const {
    return read<int64_t>(id, 0, [](const AmigaPartition& p) { return p.bootPriority; });
}

void PartitionEditor::setBootPriority(const Uuid& id, int64_t value) {
    edit(id, [value](AmigaPartition& q) { q.bootPriority = std::clamp<int64_t>(value, -128, 127); });
}

// The stored flag has the opposite sense, and an absent one means the partition is mounted. An
// unknown id reads as true as well.
bool PartitionEditor::mountsAtBoot(const Uuid& id) const {
    return read<bool>(id, true, [](const AmigaPartition& p) { return !p.noMount.value_or(false); });
}

void PartitionEditor::setMountAtBoot(const Uuid& id, bool value) {
    edit(id, [value](AmigaPartition& q) { q.noMount = value ? std::nullopt : std::optional<bool>(true); });
}

bool PartitionEditor::usesRemainingSpace(const Uuid& id) const {
    return read<bool>(id, false, [](const AmigaPartition& p) { return p.usesRemainingSpace; });
}

void PartitionEditor::setUsesRemainingSpace(const Uuid& id, bool value) {
    // Checked up front because the end of this method records the Custom preset, which an id that
    // is gone must not cause.
    if (!partition(id))
        return;
    if (value) {
        // Every partition in list order, each stored, so at most one takes the remaining space.
        const auto partitions = vm_.configuration().partitions.amigaPartitions;
        // The loop walks a copy taken before the first edit, since each edit replaces the stored
        // list.
        for (const AmigaPartition& p : partitions) {
            const bool mine = p.id == id;
            edit(p.id, [mine](AmigaPartition& q) { q.usesRemainingSpace = mine; });
        }
        // Remaining space and automatic sizing exclude each other; setAutoSize clears the opposite
        // flag in the same way.
        edit(id, [](AmigaPartition& q) { q.autoSizeFromSource = false; });
    } else {
        edit(id, [](AmigaPartition& q) { q.usesRemainingSpace = false; });
    }
    becomeCustom();
}

bool PartitionEditor::autoSize(const Uuid& id) const {
    return read<bool>(id, false, [](const AmigaPartition& p) { return p.autoSizeFromSource; });
}

void PartitionEditor::setAutoSize(const Uuid& id, bool value) {
    if (!edit(id, [value](AmigaPartition& q) { q.autoSizeFromSource = value; }))
        return;
    // Sizing is scheduled after both flags are stored, so it starts from a partition that is
    // automatic and no longer takes the remaining space. Switching off schedules nothing and
    // writes no new size here.
    if (value) {
        edit(id, [](AmigaPartition& q) { q.usesRemainingSpace = false; });
        vm_.scheduleAutoSize();
    }
    becomeCustom();
}

// The configuration is asked rather than the inBootMenu field, because that field holds just an
// explicit choice. An unknown id gives false without asking.
bool PartitionEditor::bootMenuEntry(const Uuid& id) const {
    const auto p = partition(id);
    return p && vm_.configuration().offersOnBootMenu(*p);
}

void PartitionEditor::setBootMenuEntry(const Uuid& id, bool value) {
    edit(id, [value](AmigaPartition& q) { q.inBootMenu = value; });
}

std::optional<std::string> PartitionEditor::kickstartPath(const Uuid& id) const {
    return read<std::optional<std::string>>(id, std::nullopt,
                                            [](const AmigaPartition& p) { return p.kickstartPath; });
}

// Unlike the menu title, an empty string is stored as it is; only an absent path clears the value.
// Capturing by reference is sound because edit runs the change before it returns.
void PartitionEditor::setKickstartPath(const Uuid& id, const std::optional<std::string>& path) {
    edit(id, [&path](AmigaPartition& q) { q.kickstartPath = path; });
}

// An absent title reads as empty text, and setMenuTitle turns empty text back into an absent one,
// so reading and writing back keeps the state. belongsTo follows the same pattern.
std::string PartitionEditor::menuTitle(const Uuid& id) const {
    return read<std::string>(id, {}, [](const AmigaPartition& p) { return p.menuTitle.value_or(""); });
}

void PartitionEditor::setMenuTitle(const Uuid& id, const std::string& title) {
    edit(id, [&title](AmigaPartition& q) {
        q.menuTitle = title.empty() ? std::nullopt : std::optional<std::string>(title);
    });
}

std::string PartitionEditor::belongsTo(const Uuid& id) const {
    return read<std::string>(id, {},
                             [](const AmigaPartition& p) { return p.belongsToImagePath.value_or(""); });
}

void PartitionEditor::setBelongsTo(const Uuid& id, const std::string& imagePath) {
    edit(id, [&imagePath](AmigaPartition& q) {
        q.belongsToImagePath = imagePath.empty() ? std::nullopt : std::optional<std::string>(imagePath);
    });
}

std::string PartitionEditor::emu68Line(const Uuid& id) const {
    return read<std::string>(id, {}, [](const AmigaPartition& p) {
        return p.emu68 ? std::string(BuildKit::rawValue(*p.emu68)) : std::string();
    });
}

void PartitionEditor::setEmu68Line(const Uuid& id, const std::string& raw) {
    const auto line = BuildKit::fromRawValue<Emu68Line>(raw);
    edit(id, [line](AmigaPartition& q) { q.emu68 = line; });
}

std::optional<std::string> PartitionEditor::sourceDirectory(const Uuid& id) const {
    return read<std::optional<std::string>>(
        id, std::nullopt, [](const AmigaPartition& p) { return p.normalizedSourceDirectoryPath(); });
}

void PartitionEditor::setSourceDirectory(const Uuid& id, const std::optional<std::string>& path) {
    PartitionSourceEdits::setPartitionSourceFolder(vm_, id, path);
}

void PartitionEditor::clearSourceFolder(const Uuid& id) {
    setSourceDirectory(id, std::nullopt);
    // setAutoSize also records the Custom preset, so it is called only while the flag is on.
    if (autoSize(id))
        setAutoSize(id, false);
}

void PartitionEditor::clearImageSource(const Uuid& id) {
    PartitionSourceEdits::clearPartitionImageSource(vm_, id);
}

void PartitionEditor::sizeToSourceImage(const Uuid& id) {
    if (PartitionSourceEdits::applyImportedPartitionSize(vm_, id))
        setSizePreset(SizePreset::custom);
}

bool PartitionEditor::isAdjustmentChosen(const Uuid& id, SystemAdjustment adjustment) const {
    const auto p = partition(id);
    if (!p)
        return false;
    // The configuration works out the chosen set, so an adjustment without an entry in the
    // partition's map can still count as chosen.
    return vm_.configuration().chosenAdjustments(*p).count(adjustment) > 0;
}

void PartitionEditor::setAdjustment(const Uuid& id, SystemAdjustment adjustment, bool on) {
    edit(id, [adjustment, on](AmigaPartition& q) {
        // Starts from the existing map so that explicit choices for other adjustments survive; a
        // partition without a map gets a new one with this single entry.
        auto map = q.adjustments.value_or(std::map<std::string, bool>{});
        map[std::string(BuildKit::rawValue(adjustment))] = on;
        q.adjustments = map;
    });
}

Uuid PartitionEditor::addPartition() {
    const bool blank = vm_.buildMode() == BuildKit::BuildMode::buildBlank;
    const UserDefaults* defaults = &vm_.userDefaults();
    vm_.editConfiguration([&](BuildKit::BuildConfiguration& c) {
        c.appendPartition(blank, [defaults](BuildKit::TargetPlatform platform, int64_t index) {
            return BuildKit::PartitionNamingDefaults::deviceName(platform, index, *defaults);
        });
    });
    // The same order as in storePartitions: normalise, apply the transfer default, then sync the
    // mirrors from the result.
    vm_.normalizePartitionInputs();
    vm_.applyTransferTargetDefault();
    vm_.editConfiguration([](BuildKit::BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
    setSizePreset(SizePreset::custom);
    // The id is read from the live list after all passes; the new partition is the last one
    // because it was appended.
    return vm_.sectionPartitions().amigaPartitions.back().id;
}

std::optional<Uuid> PartitionEditor::removePartition(const Uuid& id) {
    using BuildKit::BuildConfiguration;
    if (const auto index = partitionIndex(id)) {
        // The folders that go onto a partition name it; renaming by position must not move them
        // onto another partition, so they are held by identity across the removal.
        auto holderOf = [this](const std::string& name) -> std::optional<Uuid> {
            for (const AmigaPartition& p : vm_.sectionPartitions().amigaPartitions)
                if (!name.empty() && p.name == name)
                    return p.id;
            return std::nullopt;
        };
        // Both holders are looked up before the removal, while the stored names still match the
        // partitions they were chosen for.
        const auto transferHolder = holderOf(vm_.sectionTransfer().transferTargetPartitionName);
        const auto gamesHolder = holderOf(vm_.sectionTransfer().whdGamesTargetPartitionName);

        BuildConfiguration c = vm_.configuration();
        const bool removed = c.removePartition(static_cast<int64_t>(*index));
        vm_.setConfiguration(c);
        // When the configuration refuses the removal, renaming and target updates are skipped and
        // the partitions keep their names.
        if (removed) {
            vm_.normalizePartitionInputs();
            vm_.applyTransferTargetDefault();
            vm_.editConfiguration([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
            const UserDefaults* defaults = &vm_.userDefaults();
            // Renaming and retargeting share one edit, so nameOf sees the new names. With
            // positions named A, B and C and the folder on C, removing the second partition
            // renames the holder to B and the target becomes B.
            vm_.editConfiguration([&](BuildConfiguration& c) {
                c.renumberPartitions([defaults](BuildKit::TargetPlatform platform, int64_t i) {
                    return BuildKit::PartitionNamingDefaults::deviceName(platform, i, *defaults);
                });
                auto nameOf = [&c](const std::optional<Uuid>& holder) -> std::string {
                    if (holder)
                        for (const AmigaPartition& p : c.partitions.amigaPartitions)
                            if (p.id == *holder)
                                return p.name;
                    return {};
                };
                // Written only if a holder was found earlier; a target name that matched no
                // partition is not replaced here. A holder that was itself removed gives an empty
                // name.
                if (transferHolder)
                    c.transfer.transferTargetPartitionName = nameOf(transferHolder);
                if (gamesHolder)
                    c.transfer.whdGamesTargetPartitionName = nameOf(gamesHolder);
            });
            // The names have changed since the first pass, so the sequence is repeated on the
            // renamed list. An empty list skips it.
            if (!vm_.sectionPartitions().amigaPartitions.empty()) {
                vm_.normalizePartitionInputs();
                vm_.applyTransferTargetDefault();
                vm_.editConfiguration([](BuildConfiguration& c) { c.syncLegacyPartitionMirrors(); });
            }
        }
    }
    setSizePreset(SizePreset::custom);
    vm_.normalizePartitionInputs();
    const auto& partitions = vm_.sectionPartitions().amigaPartitions;
    // front() on an empty list would be undefined, so that case returns first. After a refused
    // removal the result is likewise the first partition, not the one asked for.
    if (partitions.empty())
        return std::nullopt;
    return partitions.front().id;
}

void PartitionEditor::commitPartitionSize(const Uuid& id) {
    if (partitionIndex(id)) {
        // Only what no image could hold is cut: a size above what the image now leaves is the
        // user's plan, which the layout check reports and Fit Image to Partitions then meets.
        const int64_t limit = absoluteMaximumSizeMiB(id);
        edit(id, [limit](AmigaPartition& q) {
            // The limit is never below 256, so applying it last cannot push the size under the
            // minimum. A typed 100 becomes 256. A typed 900 stays 900 when the current image
            // leaves 700 but the largest image would leave more, whereas the slider stops at 700.
            q.sizeMiB = std::min(std::max(q.sizeMiB, smallestSizeMiB), limit);
        });
    }
    setSizePreset(SizePreset::custom);
    vm_.normalizePartitionInputs();
}

// No detected line and a line other than v10 or v11 share the label that refers to the card. The
// text is chosen first and translated once at the end.
QString PartitionEditor::automaticEmu68Label(std::optional<Emu68Line> detected) {
    const char* text = !detected                     ? "Automatic (the card’s)"
                       : *detected == Emu68Line::v10 ? "Automatic (made for 1.0)"
                       : *detected == Emu68Line::v11 ? "Automatic (made for 1.1)"
                                                     : "Automatic (the card’s)";
    return QCoreApplication::translate("PartitionEditor", text);
}

} // namespace Orvane
