#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buildkit/model/AmigaPartition.hpp"
#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/JsonCoding.hpp"
#include "buildkit/model/NTPServers.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/model/PartitionLayoutResolver.hpp"
#include "buildkit/model/ScreenModes.hpp"
#include "buildkit/model/UnicamSettings.hpp"

namespace BuildKit {

using FileURL = std::optional<std::filesystem::path>;
struct BuildEnvironment;
struct BuildSettings;

// The caller's rule for a partition's device name from the target and its zero-based position.
using PartitionNaming = std::function<std::string(TargetPlatform, int64_t)>;

// The user's description of one build, in twelve sections. A plain value: the default constructor
// of each section gives its defaults (three of them read the user's settings when made: the
// default partition names, the locales and the transfer target). JSON coding is strict: every
// member but the optional file URLs is required, unknown members are ignored, nothing is
// normalised while reading, and a failure fails the whole configuration.
struct BuildConfiguration {
    struct Build {
        BuildMode mode = BuildMode::buildBootable;
        bool operator==(const Build&) const = default;
        static Build decode(const JsonValue& value);
        Json encode() const;
    };

    struct Hardware {
        TargetPlatform targetPlatform = TargetPlatform::pistorm;
        EmulatorProfile emulatorProfile = EmulatorProfile::mister;
        EmulatorCPU emulatorCPU = EmulatorCPU::mc68020;
        bool emulatorEnableRTG = false;
        bool misterSharedFolderEnabled = true;
        bool misterMouseWheelEnabled = true;
        MiSTerCore misterCore = MiSTerCore::minimig;
        MiSTerNetwork misterNetwork = MiSTerNetwork::a2065;
        std::string misterEthernetAddress;
        std::string misterEthernetNetmask = "255.255.255.0";
        std::string misterEthernetGateway;
        std::string misterEthernetNameserver;
        ClassicMachine classicMachine = ClassicMachine::a1200;
        ClassicAccelerator classicAccelerator = ClassicAccelerator::none;
        std::string classicMaxTransfer = "0x1fe00";
        std::string classicMask = "0x7ffffffe";
        ClassicRTGCard classicRTGCard = ClassicRTGCard::none;
        ClassicNetworkCard classicNetworkCard = ClassicNetworkCard::none;
        ClassicUSBCard classicUSBCard = ClassicUSBCard::none;
        FileURL usbDriverArchiveURL;
        bool pistormUSBEnabled = false;
        bool pistormUSBAtBoot = false;
        PiStormBoard pistormBoard = PiStormBoard::pistorm32lite;

        bool operator==(const Hardware&) const = default;
        static Hardware decode(const JsonValue& value);
        Json encode() const;
    };

    struct Media {
        FileURL installMediaURL;
        FileURL kickstartURL;
        FileURL adfFolderOverrideURL;
        InstallMediaVersionChoice installMediaVersionChoice = InstallMediaVersionChoice::auto_;
        FileURL boingBag1URL;
        FileURL boingBag2URL;
        FileURL assetsRootURL;
        bool useUserFiles = false;

        bool operator==(const Media&) const = default;
        static Media decode(const JsonValue& value);
        Json encode() const;
    };

    struct Output {
        FileURL builtImageURL;
        bool operator==(const Output&) const = default;
        static Output decode(const JsonValue& value);
        Json encode() const;
    };

    struct Partitions {
        int64_t totalImageGB = 32;
        int64_t sizeReductionMB = 1000;
        int64_t fatPartitionMiB = 1024;
        std::vector<AmigaPartition> amigaPartitions = AmigaPartition::defaultLayout(TargetPlatform::pistorm);
        int64_t dh0PartitionMiB = 2048;
        PartitionFSConfig dh0FS{AmigaFileSystem::ffs, 2048};
        PartitionFSConfig dh1FS{AmigaFileSystem::ffs, 2048};
        int64_t dh1PartitionMiB = 0;
        bool dh1UsesRemainingSpace = true;

        bool operator==(const Partitions&) const = default;
        static Partitions decode(const JsonValue& value);
        Json encode() const;
    };

    struct Screen {
        std::string selectedScreenModeID = "1280x720";
        bool useCustomScreenMode = false;
        bool hasExplicitScreenModeSelection = false;
        int64_t customScreenWidth = 1920;
        int64_t customScreenHeight = 1080;
        int64_t customScreenFramerate = 60;
        bool customScreenInterlace = false;
        int64_t wbColorDepth = 8;
        bool backdropEnabled = true;
        UnicamSettings unicamSettings;

        bool operator==(const Screen&) const = default;
        static Screen decode(const JsonValue& value);
        Json encode() const;
    };

    struct Network {
        NetworkStack networkStack = NetworkStack::roadshowDemo;
        WiFiConfig wifiConfig;
        FileURL roadshowFullURL;
        FileURL roadshowDemoURL;

        bool operator==(const Network&) const = default;
        static Network decode(const JsonValue& value);
        Json encode() const;
    };

    struct Packages {
        std::set<std::string> selectedPackageIDs;
        std::set<std::string> dockExcludedPackageIDs;
        bool exposeAminetPackagesInSysRoot = false;
        FileURL ibrowseKeyFileURL;
        FileURL govdKeyFileURL;
        std::string imp3RegCode;
        FileURL imp3RegFileURL;
        FileURL whdloadKickstartsURL;
        FileURL p96IcompArchiveURL;

        bool operator==(const Packages&) const = default;
        static Packages decode(const JsonValue& value);
        Json encode() const;
    };

    struct System {
        std::set<std::string> selectedLocales = BuildConfiguration::autoSeededLocales();
        bool hasFloppy = false;
        IconSet iconSet = IconSet::standard;

        bool operator==(const System&) const = default;
        static System decode(const JsonValue& value);
        Json encode() const;
    };

    struct Emu68 {
        Emu68BootMode emu68BootMode = Emu68BootMode::auto_;
        std::string emu68BootURLOverride;
        bool emu68UsePrereleases = false;
        FileURL rgb2rtgArchiveURL;

        bool operator==(const Emu68&) const = default;
        static Emu68 decode(const JsonValue& value);
        Json encode() const;
    };

    struct Transfer {
        FileURL transferFolderURL;
        std::string transferTargetPartitionName = defaultTransferTargetPartitionName();
        FileURL whdGamesFolderURL;
        std::string whdGamesTargetPartitionName;
        std::string whdGamesDrawerName = "WHDGames";

        // The PiStorm prefix of the standard user defaults followed by "0" ("SDH0" by default).
        static std::string defaultTransferTargetPartitionName();

        bool operator==(const Transfer&) const = default;
        static Transfer decode(const JsonValue& value);
        Json encode() const;
    };

    struct Options {
        bool a314ConfigEnabled = false;
        std::string a314ClockportAddress = "D80001";
        std::string a314Interrupt = "6";
        bool a314PiDriveAutoMount = true;
        bool mountEmu68BootDrive = true;
        bool vampireSDAutoMount = true;
        bool vampireApolloTools = true;
        bool imp3CommunityTools = false;
        bool installBundra = true;
        bool bootManagerEnabled = false;
        bool bootMenuRTG = false;
        bool bootMenuRescue = false;
        bool exchangePartitionEnabled = false;
        int64_t exchangePartitionMiB = 4096;
        std::string pfs3HandlerPath;
        bool bundraIntegrated = true;
        bool networkAtBoot = true;
        bool syncClock = true;
        std::string ntpServer = NTPServers::defaultHost;
        bool rovikAutostart = false;
        std::string rovikToken;
        int64_t rovikPort = 7846;
        std::string diz2urHost;
        std::string diz2urToken;
        int64_t diz2urPort = 8123;
        std::string diz2urLabel = "amiga";
        std::string iconPass2Mode = "scoped";

        bool operator==(const Options&) const = default;
        static Options decode(const JsonValue& value);
        Json encode() const;
    };

    Build build;
    Hardware hardware;
    Media media;
    Output output;
    Partitions partitions;
    Screen screen;
    Network network;
    Packages packages;
    System system;
    Emu68 emu68;
    Transfer transfer;
    Options options;

    // The AmigaOS locales a new configuration selects: "EN", plus the host's first preferred
    // language and its region when the tables know them.
    static std::set<std::string> autoSeededLocales();

    // The Wi-Fi password, the two tokens and the user-files switch, which never travel in profiles.
    void copyLocalOnlyFields(const BuildConfiguration& from);

    // ---- Derived values and the flat build settings ----

    // totalImageGB x 10^9 - sizeReductionMB x 10^6, cut to a multiple of 512; nothing when that
    // does not fit in 64 bits. `totalImageBytes` then keeps the sign of the overflow.
    std::optional<int64_t> checkedTotalImageBytes() const;
    int64_t totalImageBytes() const;
    int64_t exchangeMiB() const; // 0 unless enabled on PiStorm; at least 64
    // The EMU68BOOT size the layout and the build use: the stored `fatPartitionMiB` fitted to
    // the image (PartitionLayoutResolver::derivedFatMiB) on PiStorm, the stored value elsewhere.
    int64_t layoutFatPartitionMiB() const;
    AmigaOSVersion effectiveInstallMediaVersion(AmigaOSVersion detected) const;
    int64_t effectiveWbColorDepth() const; // at most 16 on UAE and Amiberry
    std::string localesCSV() const;
    std::string iconPass2ModeForBuild() const; // "global" or "scoped"
    std::string resolvedRTGModeIDHex(int64_t width, int64_t height) const;
    BuildSettings makeBuildSettings(const BuildEnvironment& environment,
                                    AmigaOSVersion detectedOSVersion) const;

    // ---- Boot menu ----

    // A partition whose `belongsToImagePath` holds this belongs to no single system.
    static constexpr const char* sharedWithEverySystem = "*";

    // The menu's plan, or nothing when the configuration has no boot menu (see BootMenuPlanner.hpp).
    std::optional<BootMenuPlan> bootMenuPlan() const;
    // The partition that receives the system this build installs: the first bootable one that is
    // not copied from an image; none in blank mode.
    std::optional<AmigaPartition> builtSystemPartition() const;
    // Whether the menu offers the partition as a system: its own setting when it has one, else
    // the built system and the bootable partitions copied from images.
    bool offersOnBootMenu(const AmigaPartition& partition) const;
    // The image whose system the partition belongs to.
    static std::optional<std::string> systemImage(const AmigaPartition& partition);
    // The partition's menu title before cleaning: its own title, else its label (a partition the
    // build makes), else the file name of its source image without the extension.
    static std::string menuTitle(const AmigaPartition& partition);
    // A Kickstart ROM the partition's system uses instead of the build's own (PiStorm only).
    std::optional<std::string> ownKickstart(const AmigaPartition& partition) const;
    std::optional<Emu68Line> emu68Line(const AmigaPartition& partition) const;
    // The imported systems (image path, title) the partition can be attached to.
    std::vector<std::pair<std::string, std::string>> systemsToJoin(const AmigaPartition& partition) const;
    // The title of the menu system whose image the partition comes from.
    std::optional<std::string> ownSystemTitle(const AmigaPartition& partition) const;
    // The fixes an imported system offers on this target, and those of them the user kept.
    std::vector<SystemAdjustment> availableAdjustments(const AmigaPartition& partition) const;
    std::set<SystemAdjustment> chosenAdjustments(const AmigaPartition& partition) const;
    // The image size in GB (10^9 bytes, at least 2) that the layout and its boot menu need.
    int64_t requiredImageGB() const;
    bool fitImageSizeToPartitions();     // sets the image size to `requiredImageGB()`
    bool growImageSizeToFitPartitions(); // raises it to `requiredImageGB()` when smaller

    // ---- Partitions ----

    // The engine's "--partition" pairs, the boot menu's first.
    std::vector<std::string> partitionArgs() const;
    std::map<std::string, std::string> sharedVolumeLabels(const BootMenuPlan& menu) const;
    std::vector<AmigaPartition> ownPartitions() const; // those the build formats itself
    std::optional<std::string> preferredTransferTargetPartitionName() const;
    std::optional<std::string> resolvedTransferTargetPartitionName() const;
    std::optional<std::string> resolvedWHDGamesPartitionName() const;
    // The layout in the space left after the boot menu and exchange partitions, with the
    // configuration's own blocking findings (sizes out of range).
    ResolvedPartitionLayout resolvePartitionLayout() const;

    bool normalizePartitionInputs();
    bool fitPartitionsToImageSize();
    void renumberPartitions(const PartitionNaming& naming);
    void syncLegacyPartitionMirrors();
    void appendPartition(bool blankMode, const PartitionNaming& naming);
    bool removePartition(int64_t at);
    bool applyBlankModePFS3Defaults();
    void ensureValidTransferTarget(bool userChose);

    // ---- Hardware, output, packages and screen edits ----

    void selectRTGCard(ClassicRTGCard card);
    void selectClassicMachine(ClassicMachine machine);
    void selectNetworkCard(ClassicNetworkCard card);
    void setEmulatorRTG(bool enabled);
    std::optional<std::filesystem::path> imageURLMatchingPlatform() const;
    void dropPackagesExcludedByEmulatorProfile();
    void dropPackagesExcludedByAccelerator();
    void selectRoadshowFullArchive(const FileURL& url);
    void selectIcompP96Archive(const FileURL& url, const std::string& sharewarePackageID);
    bool hasRTGTarget() const;
    std::vector<ScreenMode> availableScreenModes() const;
    std::vector<int64_t> availableWbDepths() const;
    void normalizeScreenModeSelection();

    // ---- Profiles ----

    // The configuration to use after loading a profile (this) over the one in use, with a screen
    // mode its hardware offers.
    BuildConfiguration applyingProfile(const BuildConfiguration& inUse) const;

    bool operator==(const BuildConfiguration&) const = default;
    static BuildConfiguration decode(const JsonValue& value);
    Json encode() const;
};

} // namespace BuildKit
