#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/BootMenuPlan.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildOutcome.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"
#include "buildkit/model/NTPServers.hpp"
#include "buildkit/model/NetworkModel.hpp"
#include "buildkit/model/ResolvedBuildPlan.hpp"
#include "buildkit/model/UnicamSettings.hpp"

namespace BuildKit {

// A file the build writes beside its image and puts in place together with it (the emulator
// configurations): "NAME.EXTENSION" beside the file the output names, holding `text`.
struct CompanionFile {
    std::string extension;
    std::string text;
    bool operator==(const CompanionFile&) const = default;
};

// The flat description of one build that every engine and step reads: paths as plain paths,
// choices as the words the scripts expect, neutral values where a field does not apply to the
// target. Made only by `BuildConfiguration::makeBuildSettings`; never stored. Three fields carry
// user secrets (rovikToken, diz2urToken, wifiPassword): they leave the build only through the
// steps that write them onto the image, and the test printer masks them.
struct BuildSettings {
    static constexpr bool networkAtBootDefault = true;

    TargetPlatform targetPlatform = TargetPlatform::pistorm;
    std::optional<EmulatorProfile> emulatorProfile;
    std::optional<std::string> emulatorCPU;
    int64_t totalGB = 0;
    int64_t totalBytes = 0;
    int64_t fatMiB = 0;
    int64_t dh0MiB = 0;
    int64_t dh1MiB = 0;
    std::string fsArg;
    std::vector<std::string> partitionArgs;
    std::optional<std::string> pfs3AioPath;
    std::optional<std::string> diskwrightPath;
    std::optional<std::string> classicMachine;
    std::optional<std::string> classicAccelerator;
    std::optional<std::string> classicRTGCard;
    std::optional<std::string> classicRTGCardDriver;
    std::optional<std::string> classicNetworkCard;
    std::optional<std::string> classicNetworkCardDevice;
    std::optional<std::string> classicUSBCard;
    std::optional<std::string> usbDriverArchivePath;
    std::string pistormBoard = "pistorm32lite";
    std::optional<std::string> classicMaxTransfer;
    std::optional<std::string> classicMask;
    std::optional<std::string> a314ClockportAddress;
    std::optional<std::string> a314Interrupt;
    bool a314PiDriveAutoMount = true;
    bool mountEmu68BootDrive = true;
    bool vampireSDAutoMount = true;
    bool vampireApolloTools = true;
    bool imp3CommunityTools = false;
    bool installBundra = true;
    bool bundraIntegrated = true;
    bool networkAtBoot = networkAtBootDefault;
    bool pistormUSBAtBoot = false;
    bool syncClock = true;
    std::string ntpServer = NTPServers::defaultHost;
    bool rovikAutostart = false;
    std::string rovikToken;
    int64_t rovikPort = 7846;
    std::string diz2urHost;
    std::string diz2urToken;
    int64_t diz2urPort = 8123;
    std::string diz2urLabel = "amiga";
    bool misterSharedFolderEnabled = false;
    bool misterMouseWheelEnabled = false;
    MiSTerCore misterCore = MiSTerCore::minimig;
    MiSTerNetwork misterNetwork = MiSTerNetwork::ppp;
    StaticIPv4Config misterEthernet = StaticIPv4Config::dhcp();
    std::string emu68BootMode = "auto";
    std::string iconSet = "standard";
    std::string iconPass2Mode = "scoped";
    bool hasFloppy = false;
    std::string emu68BootURLOverride;
    bool emu68UsePrereleases = false;
    std::optional<std::string> transferDirPath;
    std::optional<std::string> transferPartitionName;
    std::optional<std::string> whdGamesDirPath;
    std::optional<std::string> whdGamesPartitionName;
    std::optional<std::string> whdGamesDrawerName;
    std::optional<BootMenuPlan> bootMenu;
    std::vector<std::string> importedEmu68Tags;
    int64_t exchangeMiB = 0;
    std::vector<PartitionContentMapping> partitionContentMappings;
    std::optional<std::string> adfDirPath;
    std::optional<std::string> p96IcompArchivePath;
    std::optional<std::string> rgb2rtgArchivePath;
    std::optional<std::string> ibrowseKeyFilePath;
    std::optional<std::string> govdKeyFilePath;
    std::optional<std::string> whdloadKickstartsDirPath;
    std::optional<std::string> boingBag1Path;
    std::optional<std::string> boingBag2Path;
    std::vector<ResolvedPackage> resolvedPackages;
    std::string packagesCSV;
    std::string csvDirPath;
    std::optional<std::string> packagesStagingDirPath;
    std::string imp3RegCode;
    std::optional<std::string> imp3RegFilePath;
    int64_t screenWidth = 0;
    int64_t screenHeight = 0;
    int64_t screenFPS = 0;
    bool screenInterlace = false;
    std::string screenModeIDHex;
    int64_t wbColorDepth = 0;
    std::string wbDepthHex = "00";
    bool backdropEnabled = false;
    bool unicamEnabled = false;
    UnicamMode unicamMode = UnicamMode::smooth;
    UnicamAdapterType unicamAdapterType = UnicamAdapterType::standard;
    bool unicamAutostart = false;
    int64_t unicamScaling = 0;
    int64_t unicamBrightness = 0;
    int64_t unicamContrast = 0;
    int64_t unicamSizeW = 0;
    int64_t unicamSizeH = 0;
    int64_t unicamOffsetX = 0;
    int64_t unicamOffsetY = 0;
    std::string localesCSV;
    std::string networkStackValue = "none";
    std::optional<std::string> roadshowVariant;
    std::optional<std::string> roadshowArchivePath;
    std::optional<std::string> wifiSSID;
    std::optional<std::string> wifiPassword;
    bool blankAmigaPartitions = false;
    // The image as the user named it. Until it is complete the build writes `workingImagePath`
    // beside it (set by the engine dispatch), so what was at `imagePath` survives a failed build.
    std::string imagePath;
    std::optional<std::string> workingImagePath;
    // Written beside the image and put in place with it, or not at all: a build whose files
    // cannot be written fails, leaving the earlier image and the earlier files as they were.
    std::vector<CompanionFile> companionFiles;
    std::string kickstartPath = "-";
    std::optional<std::string> isoPath;
    std::string assetsRootPath;
    BuildDownloadPolicy downloadPolicy = BuildDownloadPolicy::defaultPolicy();
    PackageRepository packageRepository; // empty fields use the built-in ones
    std::string appVersion = "dev";
    std::optional<std::string> installMediaVersion;
    // Where the build's steps report what they installed, left out and copied: the record the
    // end of the build is told from. None for a build nobody gives an account of; the engine then
    // keeps one of its own.
    std::shared_ptr<BuildOutcome> outcome;

    // Bytes of the image the Rigid Disk Block area may use: all of it, or up to the whole MiB before
    // the exchange partition at the end of the card (0 or less when that is as large as the card).
    int64_t rdbImageBytes() const;
    // The file the engines write: the working image when there is one, else the image itself.
    std::string writtenImagePath() const;

    // A MiSTer running the BigMig core: an emulator target with the mister profile and that core.
    bool isBigMig() const;
    // A classic Amiga with a Vampire board: the Apollo 68080 or the SAGA graphics.
    bool isVampireTarget() const;
    // A Vampire V2 (its network card, or an A2000), whose SD slot wants the older driver release.
    bool isVampireV2Board() const;
    // The same with a screen mode chosen: the core then drives its ZZ9000-style RTG card.
    bool isBigMigWithScreenMode() const;

    bool operator==(const BuildSettings&) const = default;
};

// Prints a record with the three secrets masked, so that a failing test never shows them.
void PrintTo(const BuildSettings& settings, std::ostream* out);

} // namespace BuildKit
