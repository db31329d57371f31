/*
 * Answers questions about a build configuration and edits it so that dependent fields stay
 * consistent. Sizes flow from the decimal GB and MB fields through checked arithmetic into the
 * partition layout, and the fitting step trims fixed partitions against the usable space of that
 * layout. The hardware selectors store the new choice first and then repair what depends on it,
 * because the support checks and screen mode lists read the stored fields. Nothing is cached: each
 * query works from the current fields, so a layout or mode list obtained before an edit has to be
 * asked for again.
 */
#include <algorithm>

#include "buildkit/model/BootMenuPlanner.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/CheckedMath.hpp"
#include "buildkit/model/PackageExclusions.hpp"

namespace BuildKit {

namespace {
// Binary, while the image size and its reduction are counted in decimal units.
constexpr int64_t mib = 1'048'576;
} // namespace

std::optional<BootMenuPlan> BuildConfiguration::bootMenuPlan() const {
    return planBootMenu(*this);
}

// Decimal gigabytes less decimal megabytes, rounded down to whole 512-byte sectors. 32 GB less 100
// MB is 31,900,000,000 bytes, half a sector over a boundary, so the result is 31,899,999,744.
// Nothing is returned on overflow; a reduction larger than the image gives a negative number
// instead.
std::optional<int64_t> BuildConfiguration::checkedTotalImageBytes() const {
    const auto gross = checkedMul(partitions.totalImageGB, 1'000'000'000);
    const auto reduction = checkedMul(partitions.sizeReductionMB, 1'000'000);
    if (!gross || !reduction)
        return std::nullopt;
    const auto net = checkedSub(*gross, *reduction);
    if (!net)
        return std::nullopt;
    return *net / 512 * 512;
}

int64_t BuildConfiguration::totalImageBytes() const {
    if (const auto bytes = checkedTotalImageBytes())
        return *bytes;
    // Out of range either way: keep the sign so no check downstream mistakes it for a fit.
    const int64_t gross = saturatingMul(partitions.totalImageGB, 1'000'000'000);
    return saturatingSub(gross, saturatingMul(partitions.sizeReductionMB, 1'000'000)) / 512 * 512;
}

// Zero means no exchange area, which is also the answer on platforms other than the PiStorm even
// when the option is on. An enabled area has at least 64 MiB, so a stored 10 counts as 64.
int64_t BuildConfiguration::exchangeMiB() const {
    if (!options.exchangePartitionEnabled || hardware.targetPlatform != TargetPlatform::pistorm)
        return 0;
    return std::max<int64_t>(options.exchangePartitionMiB, 64);
}

// On a PiStorm the stored FAT size is just an input to the derivation, which also depends on the
// image size. Elsewhere it goes through unchanged.
int64_t BuildConfiguration::layoutFatPartitionMiB() const {
    if (hardware.targetPlatform != TargetPlatform::pistorm)
        return partitions.fatPartitionMiB;
    return PartitionLayoutResolver::derivedFatMiB(partitions.fatPartitionMiB, totalImageBytes());
}

ResolvedPartitionLayout BuildConfiguration::resolvePartitionLayout() const {
    PartitionLayoutResolver::ImageExtras extras;
    extras.exchangeMiB = exchangeMiB();
    // The plan's contents play no part here: its mere presence reserves a partition of fixed size.
    if (bootMenuPlan())
        extras.bootMenuPartitionMiB = BootMenuPlan::sizeMiB;
    const auto image = checkedTotalImageBytes();
    const auto exchange = checkedMul(extras.exchangeMiB, mib);
    // Both products must be representable. An exchange size that overflows in bytes voids the
    // image size as well, and the resolver then runs with 0 bytes.
    const std::optional<int64_t> bytes = image && exchange ? image : std::nullopt;
    ResolvedPartitionLayout layout =
        PartitionLayoutResolver::resolve(hardware.targetPlatform, bytes.value_or(0), layoutFatPartitionMiB(),
                                         partitions.amigaPartitions, extras);
    // Added after resolving, so it joins any issues the resolver raised itself. The figures in the
    // layout were worked out from 0 bytes in this case and do not describe the image.
    if (!bytes)
        layout.issues.push_back({IssueSeverity::error, "Size out of range",
                                 "The image size in bytes is too large to be worked out."});
    return layout;
}

// Copies the first two entries of the partition list into the separate dh0 and dh1 fields. The
// other editing methods here do not touch those fields, so they follow a change to the list once
// this has run. An empty list leaves the dh0 fields as they were.
void BuildConfiguration::syncLegacyPartitionMirrors() {
    const auto& list = partitions.amigaPartitions;
    if (!list.empty()) {
        partitions.dh0PartitionMiB = list[0].sizeMiB;
        partitions.dh0FS = {list[0].fileSystem(), list[0].blockSize};
    }
    if (list.size() >= 2) {
        partitions.dh1PartitionMiB = list[1].sizeMiB;
        partitions.dh1FS = {list[1].fileSystem(), list[1].blockSize};
        partitions.dh1UsesRemainingSpace = list[1].usesRemainingSpace;
    } else {
        // Without a second partition the fields are reset, so that they do not keep describing one
        // that has been removed.
        partitions.dh1PartitionMiB = 0;
        partitions.dh1FS = {AmigaFileSystem::ffs, 2048};
        partitions.dh1UsesRemainingSpace = false;
    }
}

bool BuildConfiguration::normalizePartitionInputs() {
    NormalizedPartitionLayoutInputs normalized =
        PartitionLayoutResolver::normalizeInputs(hardware.targetPlatform, partitions.totalImageGB,
                                                 partitions.fatPartitionMiB, partitions.amigaPartitions);
    // Has to come before the move below, which empties the normalized list. The result covers the
    // partition list alone: a changed image or FAT size is stored but not reported.
    const bool changed = normalized.partitions != partitions.amigaPartitions;
    partitions.totalImageGB = normalized.totalImageGB;
    partitions.fatPartitionMiB = normalized.fatPartitionMiB;
    partitions.amigaPartitions = std::move(normalized.partitions);
    return changed;
}

// Makes room for the remaining-space partition by shrinking the fixed ones, largest first, and
// tells whether a size changed. With 4000 MiB usable and fixed sizes of 3000 and 900, 100 is left;
// the target is 2000, so 1900 must go. That rounds up to 1920, the large partition drops to 1080
// and the small one stays.
bool BuildConfiguration::fitPartitionsToImageSize() {
    auto& list = partitions.amigaPartitions;
    if (list.empty() ||
        std::none_of(list.begin(), list.end(), [](const AmigaPartition& p) { return p.usesRemainingSpace; }))
        return false;
    const int64_t usable = resolvePartitionLayout().usableRdbMiB;
    int64_t fixed = 0;
    for (const AmigaPartition& p : list)
        if (!p.usesRemainingSpace)
            fixed = saturatingAdd(fixed, p.sizeMiB);
    // 256 MiB is the same floor that DiskPlacement sets for a remaining-space partition. From
    // there on the layout is left alone, even if the target below would be larger.
    if (saturatingSub(usable, fixed) >= 256)
        return false;
    // Aims for half the usable space rather than the bare minimum. Under 512 MiB half would fall
    // below the floor, so 256 is used.
    const int64_t target = usable < 512 ? 256 : usable / 2;
    int64_t excess = saturatingSub(saturatingAdd(fixed, target), usable);

    // Sorts indexes instead of partitions, because the order of the list is the order in the slice
    // and must not change. The stable sort lets equal sizes be cut in list order.
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return list[a].sizeMiB > list[b].sizeMiB; });
    const auto before = list;
    for (size_t index : order) {
        AmigaPartition& p = list[index];
        if (p.usesRemainingSpace)
            continue;
        // Cuts are rounded up to 64 MiB steps, so the excess can end below zero. Stopping here
        // also keeps the argument of ceilDiv positive.
        if (excess <= 0)
            break;
        // At or below 256 MiB there is nothing to give. Without this check the limit in the next
        // step would turn negative and the partition would grow.
        if (p.sizeMiB <= 256)
            continue;
        const int64_t cut = std::min(saturatingMul(ceilDiv(excess, 64), 64), p.sizeMiB - 256);
        p.sizeMiB -= cut;
        excess -= cut;
    }
    // False can also mean that the fixed partitions were too small to cut, so it does not prove
    // that the layout fits.
    return list != before;
}

// The transfer target is stored by name, so renaming can leave it pointing at no partition;
// ensureValidTransferTarget picks one again.
void BuildConfiguration::renumberPartitions(const PartitionNaming& naming) {
    for (size_t i = 0; i < partitions.amigaPartitions.size(); ++i)
        partitions.amigaPartitions[i].name = naming(hardware.targetPlatform, static_cast<int64_t>(i));
}

void BuildConfiguration::appendPartition(bool blankMode, const PartitionNaming& naming) {
    const auto n = static_cast<int64_t>(partitions.amigaPartitions.size());
    // Labels count from the second partition: Workbench, Work, Work2, Work3. The count is taken
    // before the new entry is added, so it equals the new entry's index.
    std::string label = n == 0 ? "Workbench" : n == 1 ? "Work" : "Work" + std::to_string(n);
    partitions.amigaPartitions.push_back(
        AmigaPartition::make(naming(hardware.targetPlatform, n), std::move(label), 512,
                             blankMode ? AmigaFileSystem::pfs3 : AmigaFileSystem::ffs, false, 0, false));
}

bool BuildConfiguration::removePartition(int64_t at) {
    auto& list = partitions.amigaPartitions;
    // One partition has to remain. The range check comes before the index is used to erase.
    if (list.size() < 2 || at < 0 || at >= static_cast<int64_t>(list.size()))
        return false;
    // Outside blank builds the first partition cannot be removed.
    if (at == 0 && build.mode != BuildMode::buildBlank)
        return false;
    list.erase(list.begin() + at);
    // If the removed first partition was the sole bootable one, its successor takes over the flag.
    // The list cannot be empty here, since it held at least two entries.
    if (at == 0 && std::none_of(list.begin(), list.end(), [](const AmigaPartition& p) { return p.bootable; }))
        list.front().bootable = true;
    return true;
}

// Switches the platform's default layout to PFS3 with 512-byte blocks, as long as nobody has
// edited it. One differing field in one partition stops the whole change. A second call returns
// false, because the block size is no longer 2048.
bool BuildConfiguration::applyBlankModePFS3Defaults() {
    auto& list = partitions.amigaPartitions;
    const auto defaults = AmigaPartition::defaultLayout(hardware.targetPlatform);
    if (list.empty() || list.size() != defaults.size())
        return false;
    for (size_t i = 0; i < list.size(); ++i) {
        const AmigaPartition& p = list[i];
        const AmigaPartition& d = defaults[i];
        // An unknown file system ID counts as untouched, just like FFS. A source folder, an image
        // source, automatic sizing or a set no-mount flag marks the partition as edited.
        const bool untouched = p.name == d.name && p.label == d.label && p.sizeMiB == d.sizeMiB &&
                               p.bootable == d.bootable && p.bootPriority == d.bootPriority &&
                               p.usesRemainingSpace == d.usesRemainingSpace &&
                               (p.fileSystemID == rawString(AmigaFileSystem::ffs) ||
                                !fromRawValue<AmigaFileSystem>(p.fileSystemID)) &&
                               p.blockSize == 2048 && !p.normalizedSourceDirectoryPath() && !p.imageSource &&
                               !(p.noMount && *p.noMount) && !p.autoSizeFromSource;
        if (!untouched)
            return false;
    }
    // A loop of its own, so that a mismatch in a late partition does not leave the earlier ones
    // already converted.
    for (AmigaPartition& p : list) {
        p.fileSystemID = rawString(AmigaFileSystem::pfs3);
        p.blockSize = 512;
    }
    return true;
}

void BuildConfiguration::ensureValidTransferTarget(bool userChose) {
    const auto preferred = preferredTransferTargetPartitionName();
    if (!preferred)
        return;
    const std::string& current = transfer.transferTargetPartitionName;
    const bool exists = std::any_of(partitions.amigaPartitions.begin(), partitions.amigaPartitions.end(),
                                    [&](const AmigaPartition& p) { return p.name == current; });
    // A target the user picked stays as long as a partition of that name exists. One that was not
    // picked moves to the preferred partition even if it is still valid.
    if (exists && (userChose || current == *preferred))
        return;
    transfer.transferTargetPartitionName = *preferred;
}

void BuildConfiguration::selectRTGCard(ClassicRTGCard card) {
    const ClassicRTGCard old = hardware.classicRTGCard;
    hardware.classicRTGCard = card;
    // The support check replaces a card the machine cannot take with none.
    if (!supports(card, hardware.classicMachine)) {
        hardware.classicRTGCard = ClassicRTGCard::none;
        return;
    }
    // Choosing the same card again must not overwrite the screen settings.
    if (card == old)
        return;
    if (!screen.useCustomScreenMode && !screen.hasExplicitScreenModeSelection)
        screen.selectedScreenModeID = recommendedScreenModeID(card);
    // A depth equal to the old card's recommendation, or 8, is taken as not chosen by hand. Going
    // from no card to P-Vision turns 4 into 16, while a 16 set with a Picasso IV survives a change
    // to another card.
    if (screen.wbColorDepth == recommendedWbColorDepth(old) || screen.wbColorDepth == 8)
        screen.wbColorDepth = recommendedWbColorDepth(card);
}

void BuildConfiguration::selectClassicMachine(ClassicMachine machine) {
    hardware.classicMachine = machine;
    // Goes through the selector rather than setting the field, so the screen mode and depth move
    // to the native recommendations too.
    if (!supports(hardware.classicRTGCard, machine))
        selectRTGCard(ClassicRTGCard::none);
}

void BuildConfiguration::selectNetworkCard(ClassicNetworkCard card) {
    hardware.classicNetworkCard = card;
    // An existing network stack is kept, and switching away from the A314 later does not take the
    // demo back out.
    if (card == ClassicNetworkCard::a314 && network.networkStack == NetworkStack::none)
        network.networkStack = NetworkStack::roadshowDemo;
}

void BuildConfiguration::setEmulatorRTG(bool enabled) {
    const bool wasOn = hardware.emulatorEnableRTG;
    hardware.emulatorEnableRTG = enabled;
    // Applies just to the step from off to on; turning RTG on when it already was leaves the depth
    // to the normalization below.
    if (!wasOn && enabled && screen.wbColorDepth == 4)
        screen.wbColorDepth = 8;
    normalizeScreenModeSelection();
}

// Gives the path with the ending the platform needs, or nothing if there is no path or it already
// fits. For an emulator, disk.img becomes disk.hdf. Neither the stored path nor a file on disk is
// changed.
std::optional<std::filesystem::path> BuildConfiguration::imageURLMatchingPlatform() const {
    if (!output.builtImageURL)
        return std::nullopt;
    const std::string wanted = hardware.targetPlatform == TargetPlatform::emulator ? ".hdf" : ".img";
    if (output.builtImageURL->extension() == wanted)
        return std::nullopt;
    std::filesystem::path url = *output.builtImageURL;
    url.replace_extension(wanted);
    return url;
}

void BuildConfiguration::dropPackagesExcludedByEmulatorProfile() {
    if (hardware.targetPlatform != TargetPlatform::emulator)
        return;
    // Removal is one-way: changing to a profile that allows a package does not select it again.
    for (const std::string& id : PackageInstallCatalog::computeExcludedPackageIDs(hardware.emulatorProfile))
        packages.selectedPackageIDs.erase(id);
}

void BuildConfiguration::dropPackagesExcludedByAccelerator() {
    for (const std::string& id :
         PackageInstallCatalog::classicExcludedPackageIDs(hardware.classicAccelerator))
        packages.selectedPackageIDs.erase(id);
}

void BuildConfiguration::selectRoadshowFullArchive(const FileURL& url) {
    network.roadshowFullURL = url;
    // Clearing the archive leaves the network stack as it is.
    if (url)
        network.networkStack = NetworkStack::roadshowFull;
}

void BuildConfiguration::selectIcompP96Archive(const FileURL& url, const std::string& sharewarePackageID) {
    packages.p96IcompArchiveURL = url;
    // The supplied archive takes the place of the shareware package; clearing it does not select
    // that package again.
    if (url)
        packages.selectedPackageIDs.erase(sharewarePackageID);
}

bool BuildConfiguration::hasRTGTarget() const {
    switch (hardware.targetPlatform) {
    case TargetPlatform::pistorm:
        return true;
    case TargetPlatform::classic:
        return hardware.classicRTGCard != ClassicRTGCard::none;
    case TargetPlatform::emulator:
        return hardware.emulatorEnableRTG;
    }
    return false;
}

std::vector<ScreenMode> BuildConfiguration::availableScreenModes() const {
    switch (hardware.targetPlatform) {
    case TargetPlatform::classic:
        return ScreenModeConfig::classicModes(hardware.classicMachine,
                                              hardware.classicRTGCard != ClassicRTGCard::none);
    case TargetPlatform::emulator:
        if (!hardware.emulatorEnableRTG)
            return ScreenModeConfig::allNativeModes();
        return hardware.emulatorProfile == EmulatorProfile::mister ? ScreenModeConfig::misterRTGModes()
                                                                   : ScreenModeConfig::uaeRTGModes();
    case TargetPlatform::pistorm:
        return ScreenModeConfig::predefinedModes();
    }
    return {};
}

// For emulators the profile alone decides the depths. The RTG switch, which changes the list of
// modes, has no effect here.
std::vector<int64_t> BuildConfiguration::availableWbDepths() const {
    switch (hardware.targetPlatform) {
    case TargetPlatform::pistorm:
        return ScreenModeConfig::wbDepths();
    case TargetPlatform::emulator:
        return isUAEFamily(hardware.emulatorProfile) ? ScreenModeConfig::uaeWbDepths()
                                                     : ScreenModeConfig::wbDepths();
    case TargetPlatform::classic:
        return ScreenModeConfig::classicDepths(hardware.classicMachine,
                                               hardware.classicRTGCard != ClassicRTGCard::none);
    }
    return {};
}

// Brings mode and depth back to something the current hardware offers. Call it after the platform,
// card, machine or emulator fields have been set, since both lists are built from them.
void BuildConfiguration::normalizeScreenModeSelection() {
    const auto modes = availableScreenModes();
    const auto selected = std::find_if(
        modes.begin(), modes.end(), [&](const ScreenMode& m) { return m.id == screen.selectedScreenModeID; });
    const bool offered = selected != modes.end();
    // A custom mode counts as RTG whatever ID is stored. An ID that is not offered counts as
    // native, because its kind cannot be looked up.
    const bool rtgSelection = screen.useCustomScreenMode || (offered && selected->isRTG());
    if (hasRTGTarget()) {
        if (!(offered && rtgSelection)) {
            // Leaving a native mode lifts the 4-bit depth to 8; other depths wait for the check at
            // the end.
            if (!rtgSelection && screen.wbColorDepth == 4)
                screen.wbColorDepth = 8;
            screen.selectedScreenModeID = ScreenModeConfig::defaultModeID;
        }
    } else if (rtgSelection || !offered) {
        screen.selectedScreenModeID = ScreenModeConfig::defaultNativeModeID;
        screen.wbColorDepth = 4;
    }
    // Comes last because the branches above may have set the depth. A depth that is not offered
    // becomes the last one in the list.
    const auto depths = availableWbDepths();
    if (std::find(depths.begin(), depths.end(), screen.wbColorDepth) == depths.end())
        screen.wbColorDepth = depths.empty() ? 4 : depths.back();
}

BuildConfiguration BuildConfiguration::applyingProfile(const BuildConfiguration& inUse) const {
    BuildConfiguration result = *this;
    result.copyLocalOnlyFields(inUse);
    // Set directly rather than through selectRTGCard, which could replace the profile's screen
    // settings with recommendations. It must precede the screen normalization, whose mode list
    // depends on the card.
    if (!supports(result.hardware.classicRTGCard, result.hardware.classicMachine))
        result.hardware.classicRTGCard = ClassicRTGCard::none;
    result.normalizePartitionInputs();
    // A profile without a screen section names the PiStorm's default mode, which an emulator
    // without RTG or a classic Amiga does not offer.
    result.normalizeScreenModeSelection();
    return result;
}

} // namespace BuildKit
