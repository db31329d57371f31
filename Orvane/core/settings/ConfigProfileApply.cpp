/*
 * Lays a decoded profile over a copy of an existing configuration and returns the copy, leaving
 * both inputs untouched. A member that is absent or not recognised is handled in one of three
 * ways: the given value stays, a fixed default replaces it, or the field is cleared. The order of
 * the blocks matters, because later ones read what earlier ones wrote: the graphics card is
 * checked against the machine, the network stack depends on the card and the archive, and the
 * default partition rows use the platform and file systems.
 */
#include "Orvane/core/settings/ConfigProfile.hpp"

#include "buildkit/model/PartitionNaming.hpp"
#include "buildkit/model/RawEnum.hpp"

namespace Orvane {

namespace {

using namespace BuildKit;

// Sets the field when the text names one of the type's cases exactly.
template <class E> void setIfKnown(E& field, const std::string& text) {
    if (const auto value = fromRawValue<E>(text))
        field = *value;
}

// An absent text is treated like an unknown one: the field keeps the value it came with.
template <class E> void setIfKnown(E& field, const std::optional<std::string>& text) {
    if (text)
        setIfKnown(field, *text);
}

// Unlike setIfKnown, this never keeps the given value: absent and unknown texts both yield the
// fallback.
template <class E> E knownOr(const std::optional<std::string>& text, E fallback) {
    const auto value = text ? fromRawValue<E>(*text) : std::nullopt;
    return value.value_or(fallback);
}

// Absent leaves the field alone, but a path that is present and blank clears it, since fileURL
// returns nothing for it.
void convertIfPresent(FileURL& field, const std::optional<std::string>& path) {
    if (path)
        field = ConfigProfile::fileURL(path);
}

// Duplicates collapse and the profile's order is lost.
std::set<std::string> asSet(const std::vector<std::string>& list) {
    return {list.begin(), list.end()};
}

// Used where a file system comes without a block size of its own: the flat dh0 and dh1 settings
// and the default rows. Listed partitions carry their own.
int64_t blockSizeFor(AmigaFileSystem fs) {
    return fs == AmigaFileSystem::ffs || fs == AmigaFileSystem::ffsIntl ? 2048 : 512;
}

} // namespace

BuildConfiguration ConfigProfile::apply(const BuildConfiguration& given,
                                        const SettingsStore& userDefaults) const {
    BuildConfiguration c = given;
    auto& hw = c.hardware;

    // A recognised mode wins. Otherwise the blank-partitions flag decides, so a profile without
    // buildMode and with the flag set gives buildBlank. The mode in `given` is not consulted.
    const auto mode = buildMode ? fromRawValue<BuildMode>(*buildMode) : std::nullopt;
    c.build.mode =
        mode.value_or(blankAmigaPartitionsEnabled ? BuildMode::buildBlank : BuildMode::buildBootable);
    setIfKnown(hw.targetPlatform, targetPlatform);
    setIfKnown(hw.classicMachine, classicMachine);
    setIfKnown(hw.classicAccelerator, classicAccelerator);
    // Has to follow the machine assignment, because support is judged against the machine now in
    // force. A known card that this machine does not support becomes none.
    if (const auto card = fromRawValue<ClassicRTGCard>(classicRTGCard))
        hw.classicRTGCard = supports(*card, hw.classicMachine) ? *card : ClassicRTGCard::none;
    setIfKnown(hw.classicNetworkCard, classicNetworkCard);
    setIfKnown(hw.classicUSBCard, classicUSBCard);
    // Assigned directly, not through convertIfPresent: a profile without this path clears an
    // archive set earlier. The Boing Bag, Roadshow and Picasso96 paths further down behave the
    // same way.
    hw.usbDriverArchiveURL = fileURL(usbDriverArchivePath);
    hw.pistormUSBEnabled = pistormUSBEnabled.value_or(false);
    hw.pistormBoard = knownOr(pistormBoard, PiStormBoard::pistorm32lite);
    hw.classicMaxTransfer = classicMaxTransfer.value_or("0x1fe00");
    hw.classicMask = classicMask.value_or("0x7ffffffe");
    hw.misterSharedFolderEnabled = misterSharedFolderEnabled.value_or(true);
    hw.misterMouseWheelEnabled = misterMouseWheelEnabled.value_or(true);
    hw.emulatorProfile = knownOr(emulatorProfile, EmulatorProfile::mister);
    setIfKnown(hw.emulatorCPU, emulatorCPU);
    // No default here, in contrast to the flags above: an absent member keeps the given setting.
    if (emulatorEnableRTG)
        hw.emulatorEnableRTG = *emulatorEnableRTG;

    auto& parts = c.partitions;
    parts.totalImageGB = totalImageGB;
    parts.sizeReductionMB = sizeReductionMB;
    parts.fatPartitionMiB = fatPartitionMiB;
    parts.dh0PartitionMiB = dh0PartitionMiB;
    parts.dh1UsesRemainingSpace = dh1UsesRemainingSpace;
    parts.dh1PartitionMiB = dh1PartitionMiB;
    // Pointers pair each text with the field it sets. A known file system replaces the whole
    // entry, so its block size changes with it: ffs brings 2048, whatever was there before. An
    // unknown text leaves both parts as they were.
    for (auto [text, fs] : {std::pair{&dh0FileSystem, &parts.dh0FS}, std::pair{&dh1FileSystem, &parts.dh1FS}})
        if (const auto known = fromRawValue<AmigaFileSystem>(*text))
            *fs = PartitionFSConfig{*known, blockSizeFor(*known)};

    auto& screen = c.screen;
    screen.selectedScreenModeID = selectedScreenModeID;
    screen.useCustomScreenMode = useCustomScreenMode;
    // Derived, since the profile has no member for it: a custom mode or a non-empty mode ID counts
    // as a choice. With neither, it becomes false even if it was true in `given`.
    screen.hasExplicitScreenModeSelection = useCustomScreenMode || !selectedScreenModeID.empty();
    screen.customScreenWidth = customScreenWidth;
    screen.customScreenHeight = customScreenHeight;
    screen.customScreenFramerate = customScreenFramerate;
    screen.customScreenInterlace = customScreenInterlace;
    screen.wbColorDepth = wbColorDepth;
    screen.backdropEnabled = backdropEnabled;
    auto& unicam = screen.unicamSettings;
    unicam.enabled = unicamEnabled;
    unicam.autostart = unicamAutostart;
    unicam.scaling = unicamScaling;
    unicam.brightness = unicamBrightness;
    unicam.contrast = unicamContrast;
    unicam.sizeW = unicamSizeW;
    unicam.sizeH = unicamSizeH;
    unicam.offsetX = unicamOffsetX;
    unicam.offsetY = unicamOffsetY;
    setIfKnown(unicam.mode, unicamMode);
    setIfKnown(unicam.adapterType, unicamAdapterType);

    setIfKnown(c.emu68.emu68BootMode, emu68BootMode);
    setIfKnown(c.system.iconSet, iconSet);
    c.emu68.emu68BootURLOverride = emu68BootURLOverride;
    c.emu68.emu68UsePrereleases = emu68UsePrereleases.value_or(false);
    c.packages.exposeAminetPackagesInSysRoot = exposeAminetPackagesInSysRoot.value_or(false);
    c.system.hasFloppy = hasFloppy;
    setIfKnown(c.media.installMediaVersionChoice, installMediaVersionChoice);

    convertIfPresent(c.media.assetsRootURL, assetsRootPath);
    convertIfPresent(c.media.installMediaURL, installMediaPath);
    convertIfPresent(c.media.adfFolderOverrideURL, adfFolderPath);
    convertIfPresent(c.media.kickstartURL, kickstartPath);
    convertIfPresent(c.output.builtImageURL, builtImagePath);
    convertIfPresent(c.transfer.transferFolderURL, transferFolderPath);
    if (transferTargetPartitionName)
        c.transfer.transferTargetPartitionName = *transferTargetPartitionName;
    convertIfPresent(c.transfer.whdGamesFolderURL, whdGamesFolderPath);
    if (whdGamesTargetPartitionName)
        c.transfer.whdGamesTargetPartitionName = *whdGamesTargetPartitionName;
    // An empty drawer name is ignored and the given one stays, whereas an empty target partition
    // name above is taken over.
    if (whdGamesDrawerName && !whdGamesDrawerName->empty())
        c.transfer.whdGamesDrawerName = *whdGamesDrawerName;
    convertIfPresent(c.packages.ibrowseKeyFileURL, ibrowseKeyFilePath);
    convertIfPresent(c.packages.govdKeyFileURL, govdKeyFilePath);
    if (imp3RegCode)
        c.packages.imp3RegCode = *imp3RegCode;
    convertIfPresent(c.packages.imp3RegFileURL, imp3RegFilePath);
    convertIfPresent(c.packages.whdloadKickstartsURL, whdloadKickstartsPath);
    c.media.boingBag1URL = fileURL(boingBag1Path);
    c.media.boingBag2URL = fileURL(boingBag2Path);
    c.network.roadshowFullURL = fileURL(roadshowFullPath);
    c.network.roadshowDemoURL = fileURL(roadshowDemoPath);

    // The A314 card needs a stack; a full Roadshow archive means the full stack; a stack the
    // profile names wins over both.
    if (hw.classicNetworkCard == ClassicNetworkCard::a314 && c.network.networkStack == NetworkStack::none)
        c.network.networkStack = NetworkStack::roadshowDemo;
    // Tests the archive field assigned just before. With an A314 card, no stack in `given` and a
    // full archive, the stack goes from none to roadshowDemo to roadshowFull, and stays there if
    // the profile's own text is unknown.
    if (c.network.roadshowFullURL)
        c.network.networkStack = NetworkStack::roadshowFull;
    setIfKnown(c.network.networkStack, networkStack);
    c.network.wifiConfig.ssid = wifiSSID;

    // Only an absent selectedPackageIDs falls back to the older list; one that is present but
    // empty selects nothing.
    c.packages.selectedPackageIDs = asSet(selectedPackageIDs.value_or(selectedAminetPackages));
    c.packages.dockExcludedPackageIDs = asSet(dockExcludedPackageIDs.value_or(std::vector<std::string>{}));
    // Keeps the locale set from ever being empty: no locales in the profile means "EN" alone.
    c.system.selectedLocales = selectedLocales.empty() ? std::set<std::string>{"EN"} : asSet(selectedLocales);
    c.packages.p96IcompArchiveURL = fileURL(p96IcompArchivePath);
    // Must come after the selection is assigned above, which would otherwise overwrite the
    // inserted package.
    if (c.packages.p96IcompArchiveURL)
        c.packages.selectedPackageIDs.insert("picasso96");

    std::vector<AmigaPartition> rows;
    if (partitions && !partitions->empty()) {
        for (const auto& e : *partitions) {
            const AmigaFileSystem fs =
                fromRawValue<AmigaFileSystem>(e.fileSystemID).value_or(AmigaFileSystem::ffs);
            AmigaPartition row = AmigaPartition::make(
                e.name, e.label, e.sizeMiB, fs, e.bootable, e.bootPriority, e.usesRemainingSpace,
                e.sourceDirectoryPath, e.autoSizeFromSource.value_or(false));
            // Set after make, so the block size stored in the profile is the one that counts,
            // whatever the file system.
            row.blockSize = e.blockSize;
            rows.push_back(std::move(row));
        }
    } else {
        // Read from the configuration, not the profile texts, so an unknown platform or file
        // system text falls back to the given value. The first row is bootable with priority 1 and
        // a fixed size; the second is not bootable and may take the remaining space.
        const TargetPlatform platform = hw.targetPlatform;
        const AmigaFileSystem fs0 = parts.dh0FS.fileSystem, fs1 = parts.dh1FS.fileSystem;
        AmigaPartition workbench =
            AmigaPartition::make(PartitionNamingDefaults::deviceName(platform, 0, userDefaults), "Workbench",
                                 dh0PartitionMiB, fs0, true, 1, false);
        workbench.blockSize = blockSizeFor(fs0);
        AmigaPartition work =
            AmigaPartition::make(PartitionNamingDefaults::deviceName(platform, 1, userDefaults), "Work",
                                 dh1PartitionMiB, fs1, false, 0, dh1UsesRemainingSpace);
        work.blockSize = blockSizeFor(fs1);
        rows = {std::move(workbench), std::move(work)};
    }
    // Replaces the given rows as a whole; nothing is merged with them.
    parts.amigaPartitions = std::move(rows);
    return c;
}

} // namespace Orvane
