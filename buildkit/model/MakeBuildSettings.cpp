/*
 * Flattens the configuration a user edited, together with the environment of one build, into a
 * single BuildSettings value. The target, the emulator profile and the blank mode are worked out
 * first, and the later steps use them to decide which choices count, so that a choice left over
 * from another target is mostly replaced by a neutral value or not copied. The boot menu plan also
 * comes first, because it decides the partition names used further down. The configuration itself
 * is not changed.
 */
#include <algorithm>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/TextTrim.hpp"

namespace BuildKit {

namespace {

// Keeps "not chosen" apart from a path: no URL stays no value and does not become an empty string.
std::optional<std::string> pathOf(const std::optional<std::filesystem::path>& url) {
    if (!url)
        return std::nullopt;
    return url->string();
}

// Changes A to Z only, so the result does not depend on the C locale; bytes of UTF-8 names pass
// through untouched.
std::string lowerASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

// The detected version matters only while the install media choice is auto_; an explicit choice
// overrides it in step 12.
BuildSettings BuildConfiguration::makeBuildSettings(const BuildEnvironment& environment,
                                                    AmigaOSVersion detectedOSVersion) const {
    BuildSettings s;
    const bool blank = build.mode == BuildMode::buildBlank;
    const TargetPlatform target = hardware.targetPlatform;
    // Both flags also require the emulator target, because hardware.emulatorProfile may still hold
    // a value while another target is selected.
    const bool misterBuild =
        target == TargetPlatform::emulator && hardware.emulatorProfile == EmulatorProfile::mister;
    const bool uaeBuild = target == TargetPlatform::emulator && isUAEFamily(hardware.emulatorProfile);
    const auto plan = bootMenuPlan();
    // Without a boot menu plan names stay as they are. Each partition name handed over in steps 10
    // and 11 has to pass through here, or it would not match the name on the card.
    auto cardName = [&](const std::string& name) { return plan ? plan->cardName(name) : name; };

    // 1. Target and sizes.
    s.targetPlatform = target;
    if (target == TargetPlatform::emulator)
        s.emulatorProfile = hardware.emulatorProfile;
    s.totalGB = partitions.totalImageGB;
    s.fatMiB = target == TargetPlatform::pistorm ? layoutFatPartitionMiB() : 0;
    const ResolvedPartitionLayout layout = resolvePartitionLayout();
    // An empty layout falls back to the configured DH0 size, while a missing second partition is
    // reported as 0. With a single partition resolved to 500 MiB, dh0MiB is 500 and dh1MiB is 0.
    s.dh0MiB = layout.partitions.empty() ? partitions.dh0PartitionMiB : layout.partitions[0].resolvedSizeMiB;
    s.dh1MiB = layout.partitions.size() < 2 ? 0 : layout.partitions[1].resolvedSizeMiB;
    // The first partition in the list decides the file system; the separate dh0FS setting counts
    // only when that list is empty.
    const AmigaFileSystem firstFS = partitions.amigaPartitions.empty()
                                        ? partitions.dh0FS.fileSystem
                                        : partitions.amigaPartitions[0].fileSystem();
    s.fsArg = PartitionFSConfig::engineFSArg(firstFS);

    // 2 and 3. Screen mode.
    std::vector<ScreenMode> modes;
    if (misterBuild) {
        modes = ScreenModeConfig::misterRTGModes();
        // The begin and end iterators come from separate calls, so allNativeModes() has to return
        // the same container each time. The RTG modes stand first and would win the search below
        // if an id occurred twice.
        modes.insert(modes.end(), ScreenModeConfig::allNativeModes().begin(),
                     ScreenModeConfig::allNativeModes().end());
    } else if (uaeBuild) {
        modes = ScreenModeConfig::uaeRTGModes();
        modes.insert(modes.end(), ScreenModeConfig::allNativeModes().begin(),
                     ScreenModeConfig::allNativeModes().end());
    } else {
        modes = ScreenModeConfig::predefinedModes();
    }
    // This test comes before the other two: an emulator with RTG switched off gets zero sizes and
    // no mode ID, even if a custom or listed mode is still selected.
    if (target == TargetPlatform::emulator && !hardware.emulatorEnableRTG) {
        s.screenWidth = s.screenHeight = s.screenFPS = 0;
        s.screenInterlace = false;
        s.screenModeIDHex.clear();
    } else if (screen.useCustomScreenMode) {
        s.screenWidth = screen.customScreenWidth;
        s.screenHeight = screen.customScreenHeight;
        s.screenFPS = screen.customScreenFramerate;
        s.screenInterlace = screen.customScreenInterlace;
        // The mode ID is derived from the size just stored, so the width and height must be
        // assigned first.
        s.screenModeIDHex = resolvedRTGModeIDHex(s.screenWidth, s.screenHeight);
    } else {
        // The search covers only the modes offered for this target. A selection remembered from
        // another target may not be found, and then 1280 x 720 at 60 is used.
        const auto mode = std::find_if(modes.begin(), modes.end(), [&](const ScreenMode& m) {
            return m.id == screen.selectedScreenModeID;
        });
        if (mode != modes.end()) {
            s.screenWidth = mode->width;
            s.screenHeight = mode->height;
            s.screenFPS = mode->framerate;
            s.screenInterlace = mode->interlace;
            // An RTG mode gets its ID from its size, as a custom mode does; a native mode brings
            // its own.
            s.screenModeIDHex =
                mode->isRTG() ? resolvedRTGModeIDHex(mode->width, mode->height) : mode->modeIDHex();
        } else {
            s.screenWidth = 1280;
            s.screenHeight = 720;
            s.screenFPS = 60;
            s.screenInterlace = false;
            s.screenModeIDHex = resolvedRTGModeIDHex(1280, 720);
        }
    }

    // 4. Roadshow, and the emulator's RTG switch.
    if (!blank && !uaeBuild) {
        switch (network.networkStack) {
        case NetworkStack::roadshowFull:
            // The full variant needs its archive. Without one, control falls through to the demo,
            // so the variant reads "demo" although roadshowFull was chosen. The demo is set even
            // when its own archive path is absent.
            if (network.roadshowFullURL) {
                s.roadshowVariant = "full";
                s.roadshowArchivePath = pathOf(network.roadshowFullURL);
                break;
            }
            [[fallthrough]];
        case NetworkStack::roadshowDemo:
            s.roadshowVariant = "demo";
            s.roadshowArchivePath = pathOf(network.roadshowDemoURL);
            break;
        case NetworkStack::none:
            break;
        }
    }
    const bool emulatorRTG = uaeBuild && hardware.emulatorEnableRTG;

    // 5. Copies and simple derivations.
    const UnicamSettings& unicam = screen.unicamSettings;
    s.unicamEnabled = unicam.enabled;
    s.unicamMode = unicam.mode;
    s.unicamAdapterType = unicam.adapterType;
    s.unicamAutostart = unicam.autostart;
    s.unicamScaling = unicam.scaling;
    s.unicamBrightness = unicam.brightness;
    s.unicamContrast = unicam.contrast;
    s.unicamSizeW = unicam.sizeW;
    s.unicamSizeH = unicam.sizeH;
    s.unicamOffsetX = unicam.offsetX;
    s.unicamOffsetY = unicam.offsetY;
    // Must be set before step 14, which derives wbDepthHex from it.
    s.wbColorDepth = effectiveWbColorDepth();
    if (uaeBuild)
        s.emulatorCPU = rawString(hardware.emulatorCPU);
    s.totalBytes = totalImageBytes();
    s.partitionArgs = partitionArgs();
    s.pfs3AioPath = pathOf(environment.pfs3AioPath);
    s.diskwrightPath = environment.diskwrightPath;

    // 6. Hardware by target.
    if (target == TargetPlatform::classic) {
        s.classicMachine = rawString(hardware.classicMachine);
        s.classicAccelerator = rawString(hardware.classicAccelerator);
        s.classicRTGCard = rawString(hardware.classicRTGCard);
        s.classicRTGCardDriver = cardDriverName(hardware.classicRTGCard);
        s.classicNetworkCard = rawString(hardware.classicNetworkCard);
        s.classicNetworkCardDevice = deviceName(hardware.classicNetworkCard);
        s.classicUSBCard = rawString(hardware.classicUSBCard);
        // The archive path is passed on for the custom card alone, so one chosen earlier has no
        // effect once another card is selected.
        if (hardware.classicUSBCard == ClassicUSBCard::custom)
            s.usbDriverArchivePath = pathOf(hardware.usbDriverArchiveURL);
        s.classicMaxTransfer = hardware.classicMaxTransfer;
        s.classicMask = hardware.classicMask;
        const bool a314 = hardware.classicNetworkCard == ClassicNetworkCard::a314;
        // The address and interrupt need both the A314 card and its configuration switch;
        // otherwise these fields keep their defaults.
        if (a314 && options.a314ConfigEnabled) {
            s.a314ClockportAddress = options.a314ClockportAddress;
            s.a314Interrupt = options.a314Interrupt;
        }
        // The user's choice counts only with the card present; without it the value is true, the
        // same as for targets other than classic.
        s.a314PiDriveAutoMount = a314 ? options.a314PiDriveAutoMount : true;
        s.vampireSDAutoMount = options.vampireSDAutoMount;
        s.vampireApolloTools = options.vampireApolloTools;
    } else {
        // A UAE build with RTG reports its graphics card through the classic fields, as uaegfx
        // with its driver; other builds in this branch leave both fields at their defaults.
        if (target == TargetPlatform::emulator && emulatorRTG) {
            s.classicRTGCard = rawString(ClassicRTGCard::uaegfx);
            s.classicRTGCardDriver = cardDriverName(ClassicRTGCard::uaegfx);
        }
        s.a314PiDriveAutoMount = true;
        s.vampireSDAutoMount = true;
        s.vampireApolloTools = true;
    }
    // The board is a plain string with no "none" state here, so other targets get a fixed name.
    s.pistormBoard = target == TargetPlatform::pistorm ? rawString(hardware.pistormBoard) : "pistorm32lite";
    // Starting USB at boot also requires USB itself to be enabled, so a remembered boot switch
    // alone does nothing.
    s.pistormUSBAtBoot =
        target == TargetPlatform::pistorm && hardware.pistormUSBEnabled && hardware.pistormUSBAtBoot;
    s.mountEmu68BootDrive = options.mountEmu68BootDrive;
    s.imp3CommunityTools = options.imp3CommunityTools;
    s.installBundra = options.installBundra;
    s.bundraIntegrated = options.bundraIntegrated;
    s.networkAtBoot = options.networkAtBoot;

    // 7. Remote access, unchanged.
    s.rovikAutostart = options.rovikAutostart;
    s.rovikToken = options.rovikToken;
    s.rovikPort = options.rovikPort;
    s.diz2urHost = options.diz2urHost;
    s.diz2urToken = options.diz2urToken;
    s.diz2urPort = options.diz2urPort;
    s.diz2urLabel = options.diz2urLabel;

    // 8. MiSTer switches.
    s.misterSharedFolderEnabled = misterBuild && hardware.misterSharedFolderEnabled;
    s.misterMouseWheelEnabled = misterBuild && hardware.misterMouseWheelEnabled;

    // 9. Emu68, icons and floppy.
    s.emu68BootMode = rawString(emu68.emu68BootMode);
    s.iconSet = rawString(system.iconSet);
    s.iconPass2Mode = iconPass2ModeForBuild();
    s.hasFloppy = system.hasFloppy;
    s.emu68BootURLOverride = trimmed(emu68.emu68BootURLOverride, TrimSet::spacesAndNewlines);
    s.emu68UsePrereleases = emu68.emu68UsePrereleases;

    // 10. Transfer and WHDLoad games.
    if (!blank) {
        s.transferDirPath = pathOf(transfer.transferFolderURL);
        // The folder and the partition name are set independently: the name can be absent while
        // the path is present, and the other way round.
        if (const auto name = resolvedTransferTargetPartitionName())
            s.transferPartitionName = cardName(*name);
        s.whdGamesDirPath = pathOf(transfer.whdGamesFolderURL);
        if (const auto name = resolvedWHDGamesPartitionName())
            s.whdGamesPartitionName = cardName(*name);
        s.whdGamesDrawerName = transfer.whdGamesDrawerName;
    }

    // 11. Content mappings, named as on the card.
    for (PartitionContentMapping mapping : environment.partitionContentMappings) {
        mapping.partitionName = cardName(mapping.partitionName);
        s.partitionContentMappings.push_back(std::move(mapping));
    }

    // 12. Media and graphics archives.
    const bool os39 = media.installMediaVersionChoice == InstallMediaVersionChoice::v39 ||
                      (media.installMediaVersionChoice == InstallMediaVersionChoice::auto_ &&
                       detectedOSVersion == AmigaOSVersion::v39);
    // A blank build gets the ADF folder even for 3.9; other builds get it only when the system is
    // not 3.9.
    if (blank || !os39)
        s.adfDirPath = pathOf(media.adfFolderOverrideURL);
    // A blank build still needs this archive when its boot menu plan has screenRTG set.
    if (!blank || (plan && plan->screenRTG))
        s.p96IcompArchivePath = pathOf(packages.p96IcompArchiveURL);
    s.rgb2rtgArchivePath = pathOf(emu68.rgb2rtgArchiveURL);

    // 13. Packages.
    s.csvDirPath = environment.csvDirPath;
    if (!blank) {
        const auto& selected = packages.selectedPackageIDs;
        // Key files and the Kickstart folder go along only while their package is selected, so a
        // path kept from an earlier selection is not used.
        auto has = [&](const char* id) { return selected.count(id) > 0; };
        if (has("ibrowse"))
            s.ibrowseKeyFilePath = pathOf(packages.ibrowseKeyFileURL);
        if (has("govd"))
            s.govdKeyFilePath = pathOf(packages.govdKeyFileURL);
        if (has("whdload"))
            s.whdloadKickstartsDirPath = pathOf(packages.whdloadKickstartsURL);
        s.boingBag1Path = pathOf(media.boingBag1URL);
        s.boingBag2Path = pathOf(media.boingBag2URL);
        // The list and its CSV form come from the same resolved plan and so describe the same
        // packages; take both from there when changing either.
        s.resolvedPackages = environment.resolvedBuildPlan.packages;
        s.packagesCSV = environment.resolvedBuildPlan.packagesCSV();
        s.packagesStagingDirPath = pathOf(environment.packagesStagingDir);
        if (has("imp3")) {
            s.imp3RegCode = trimmed(packages.imp3RegCode, TrimSet::spaces);
            s.imp3RegFilePath = pathOf(packages.imp3RegFileURL);
        }
    }

    // 14 and 15.
    s.wbDepthHex = ScreenModeConfig::wbDepthHexString(s.wbColorDepth);
    s.backdropEnabled = screen.backdropEnabled;
    s.localesCSV = blank ? std::string() : localesCSV();
    // Gives "none" in the same cases in which step 4 leaves Roadshow unset. The two conditions
    // have to change together, or the stack value would contradict the variant.
    s.networkStackValue =
        (blank || uaeBuild || network.networkStack == NetworkStack::none) ? "none" : "roadshow";

    // 16. Wi-Fi.
    if (!blank && !trimmed(network.wifiConfig.ssid, TrimSet::spaces).empty()) {
        s.wifiSSID = network.wifiConfig.ssid;
        if (!network.wifiConfig.password.empty())
            s.wifiPassword = network.wifiConfig.password;
    }

    // 17. Environment.
    s.imagePath = environment.builtImageURL.string();
    // Here "-" stands for no Kickstart, since the absence is written as text.
    s.kickstartPath = environment.kickstartURL ? environment.kickstartURL->string() : "-";
    // The extension is compared without letter case, so "Disk.ISO" counts; with other media
    // isoPath is left unset.
    if (environment.installMediaURL &&
        lowerASCII(environment.installMediaURL->extension().string()) == ".iso")
        s.isoPath = environment.installMediaURL->string();
    s.assetsRootPath = environment.assetsRootURL.string();
    s.downloadPolicy = environment.downloadPolicy;
    s.packageRepository = environment.packageRepository;
    s.appVersion = environment.appVersion;
    // Looks at the user's choice alone; the detected version is not filled in when the choice
    // names no version.
    if (const auto version = amigaOSVersion(media.installMediaVersionChoice))
        s.installMediaVersion = rawString(*version);

    // 18. Boot menu, exchange partition and clock.
    s.bootMenu = plan;
    s.exchangeMiB = exchangeMiB();
    s.syncClock = options.syncClock;
    s.ntpServer = options.ntpServer;

    // 19. MiSTer network.
    if (misterBuild) {
        s.misterCore = hardware.misterCore;
        s.misterNetwork = hardware.misterNetwork;
        s.misterEthernet = {hardware.misterEthernetAddress, hardware.misterEthernetNetmask,
                            hardware.misterEthernetGateway, hardware.misterEthernetNameserver};
    } else {
        s.misterCore = MiSTerCore::minimig;
        s.misterNetwork = MiSTerNetwork::ppp;
        s.misterEthernet = StaticIPv4Config::dhcp();
    }

    // 20.
    s.importedEmu68Tags.clear();
    s.blankAmigaPartitions = blank;
    return s;
}

} // namespace BuildKit
