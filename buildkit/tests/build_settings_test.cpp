/*
 * Checks how the user's build configuration, the build environment and the detected AmigaOS
 * version are turned into the flat settings record a build runs from. Most tests change a default
 * configuration, call makeBuildSettings with the shared environment and compare the fields that
 * come out. They show that a choice is dropped when the platform, build mode or selected hardware
 * has no use for it, even though the configuration still holds it. The boot menu plan comes from a
 * planner installed globally, which a small guard removes again at the end of its scope.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "ModelTestSupport.hpp"
#include "buildkit/model/BootMenuPlanner.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildIssue.hpp"
#include "buildkit/model/BuildSettings.hpp"

using namespace BuildKit;

namespace {

// Gives each caller its own copy, so a test can alter it freely. The paths are plain text that
// need not exist; the media path ends in .ISO because the ISO path is set from it, while a folder
// gives none.
BuildEnvironment environment() {
    BuildEnvironment env;
    env.builtImageURL = "/out/card.img";
    env.assetsRootURL = "/assets";
    env.csvDirPath = "/assets/csv";
    env.kickstartURL = std::filesystem::path("/roms/kick.rom");
    env.installMediaURL = std::filesystem::path("/media/Install3.2.ISO");
    env.packagesStagingDir = std::filesystem::path("/stage");
    env.diskwrightPath = "/app/diskwright";
    env.appVersion = "1.2.3";
    env.resolvedBuildPlan.packages.push_back({"roadie",
                                              "Roadie",
                                              PackageSourceType::aminet,
                                              InstallStrategy::archiveMap,
                                              {},
                                              {},
                                              std::nullopt,
                                              PackageInclusionReason::userSelected,
                                              std::nullopt});
    // A package that came in as a dependency goes into the settings like a chosen one: the package
    // list reads "roadie,xadmaster", in the order added here.
    env.resolvedBuildPlan.packages.push_back({"xadmaster",
                                              "xadmaster",
                                              PackageSourceType::unknown,
                                              InstallStrategy::archiveMap,
                                              {},
                                              {},
                                              "68020",
                                              PackageInclusionReason::dependency,
                                              std::nullopt});
    // SDH1 is the second partition of the default PiStorm layout. The boot menu test relies on
    // this name when it maps it to another one on the card.
    env.partitionContentMappings.push_back({"SDH1", "/host/work", std::nullopt, std::nullopt});
    return env;
}

// Installs a planner for one test.
class ScopedPlanner {
public:
    // The lambda keeps its own copy of the plan, so it stays valid after the constructor's
    // argument is gone. It ignores the configuration and answers with the same plan each time.
    explicit ScopedPlanner(BootMenuPlan plan) {
        setBootMenuPlanner([plan](const BuildConfiguration&) { return std::optional<BootMenuPlan>(plan); });
    }
    // Clears the planner instead of putting an earlier one back, so two guards must not overlap:
    // the end of the inner one would take the outer one's planner away too. Without this, later
    // tests in the same process would get a boot menu.
    ~ScopedPlanner() { setBootMenuPlanner({}); }
};

} // namespace

class BuildSettingsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the defaults are set before the body runs
    // and end with it. The fixed German locale keeps results such as the language list "de,en"
    // from following the machine the tests run on.
    ModelTesting::ScopedModelDefaults defaults{HostLocale{{"de-DE"}, "DE"}};
};

TEST_F(BuildSettingsTest, RecordDefaultsAndRdbBytes) {
    BuildSettings s;
    EXPECT_EQ(s.rovikPort, 7846);
    EXPECT_EQ(s.diz2urPort, 8123);
    EXPECT_EQ(s.diz2urLabel, "amiga");
    EXPECT_EQ(s.appVersion, "dev");
    EXPECT_EQ(s.downloadPolicy, (BuildDownloadPolicy{true, false}));
    EXPECT_EQ(s.misterEthernet.address, "");
    EXPECT_EQ(s.misterEthernet.netmask, "255.255.255.0");
    EXPECT_FALSE(s.bootMenu);
    EXPECT_TRUE(s.importedEmu68Tags.empty());
    EXPECT_TRUE(BuildSettings::networkAtBootDefault);

    s.totalBytes = 8'000'000'000;
    // Without an exchange partition the total is returned as it is, with no rounding.
    EXPECT_EQ(s.rdbImageBytes(), 8'000'000'000);
    s.exchangeMiB = 64;
    // The size left for the Amiga part is cut to whole MiB: 8,000,000,000 bytes are 7629.39 MiB,
    // less 64 gives 7565.39, and 7565 MiB are 7,932,477,440 bytes.
    EXPECT_EQ(s.rdbImageBytes(), 7'932'477'440);
    s.exchangeMiB = 8'000'000;
    // An exchange partition larger than the card gives zero or a negative size, not a wrapped
    // positive one. A caller therefore has to check the sign before using the result.
    EXPECT_LE(s.rdbImageBytes(), 0);

    BuildSettings a;
    BuildSettings b;
    b.wifiPassword = "";
    EXPECT_NE(a, b);
}

TEST_F(BuildSettingsTest, PrinterMasksSecrets) {
    BuildSettings s;
    s.rovikToken = "rovik-secret";
    s.diz2urToken = "ha-secret";
    s.wifiPassword = "wifi-secret";
    s.wifiSSID = "Home";
    std::ostringstream out;
    // GoogleTest finds this function by its name and calls it to describe a value in a failure
    // message, so whatever it prints can end up in a test log.
    PrintTo(s, &out);
    EXPECT_EQ(out.str().find("secret\""), std::string::npos);
    EXPECT_EQ(out.str().find("rovik-secret"), std::string::npos);
    EXPECT_EQ(out.str().find("ha-secret"), std::string::npos);
    EXPECT_EQ(out.str().find("wifi-secret"), std::string::npos);
    // The network name is still printed, which shows that the record is really written out and the
    // secrets are missing because they are masked.
    EXPECT_NE(out.str().find("Home"), std::string::npos);
    // Goes through GoogleTest's own printing, to prove that it picks up the masking overload and
    // does not fall back to a dump of its own.
    EXPECT_EQ(::testing::PrintToString(s).find("wifi-secret"), std::string::npos);
}

TEST_F(BuildSettingsTest, IssuesPolicyAndMappings) {
    const BuildIssue a = BuildIssue::make(IssueSeverity::warning, "T", "D");
    const BuildIssue b = BuildIssue::make(IssueSeverity::warning, "T", "D");
    // Two issues with the same severity, title and detail still get different ids, so an id tells
    // issues apart but cannot show that two say the same.
    EXPECT_NE(a.id, b.id);
    EXPECT_LT(IssueSeverity::info, IssueSeverity::warning);
    EXPECT_LT(IssueSeverity::warning, IssueSeverity::error);
    // A last field that is unset and one that is zero are different values, so a comparison must
    // not treat a missing number as 0.
    EXPECT_NE((PartitionContentMapping{"DH0", "/x", "DH0", std::nullopt}),
              (PartitionContentMapping{"DH0", "/x", "DH0", int64_t{0}}));
    EXPECT_EQ(BuildDownloadPolicy::defaultPolicy(), (BuildDownloadPolicy{true, false}));
    EXPECT_EQ(BuildEnvironment::appVersionOf("2.4.1"), "2.4.1");
    EXPECT_EQ(BuildEnvironment::appVersionOf(""), "dev");
}

TEST_F(BuildSettingsTest, DefaultPiStormDerivation) {
    BuildConfiguration c;
    c.options.rovikToken = "tok";
    c.network.wifiConfig = {"Home", "pw"};
    // Both ids have to be selected for the registration code and the key file to come through; the
    // rows further down show the two being dropped without them.
    c.packages.selectedPackageIDs = {"imp3", "ibrowse"};
    // The blanks and the tab around the code are there to be trimmed; the settings hold just
    // CODE-1.
    c.packages.imp3RegCode = "  CODE-1 \t";
    c.packages.ibrowseKeyFileURL = std::filesystem::path("/keys/ibrowse.key");
    const BuildSettings s = c.makeBuildSettings(environment(), AmigaOSVersion::v32);

    EXPECT_EQ(s.targetPlatform, TargetPlatform::pistorm);
    EXPECT_EQ(s.emulatorProfile, std::nullopt);
    EXPECT_EQ(s.emulatorCPU, std::nullopt);
    EXPECT_EQ(s.totalGB, 32);
    // The image is made smaller than the nominal card: 32 GB are 32,000,000,000 bytes, and
    // 1,000,000,000 are held back by default.
    EXPECT_EQ(s.totalBytes, 31'000'000'000);
    EXPECT_EQ(s.fatMiB, 1024);
    EXPECT_EQ(s.dh0MiB, 2048);
    // The second partition has no fixed size, so the number comes from the resolved layout.
    // 31,000,000,000 bytes are about 29,563 MiB; less 1024 for FAT and 2048 for Workbench, some
    // 26,000 are left, hence the lower bound on the next line.
    EXPECT_EQ(s.dh1MiB, c.resolvePartitionLayout().partitions[1].resolvedSizeMiB);
    EXPECT_GT(s.dh1MiB, 20000);
    EXPECT_EQ(s.fsArg, "Ffs");
    // The last partition is passed as "remaining" and not by its computed size. The number at the
    // end of each argument is the boot priority, as the boot menu test shows with -5.
    EXPECT_EQ(s.partitionArgs, (std::vector<std::string>{"--partition", "SDH0:Workbench:2048:Ffs:2048:1:1",
                                                         "--partition", "SDH1:Work:remaining:Ffs:2048:0:0"}));
    EXPECT_EQ(s.diskwrightPath, "/app/diskwright");
    EXPECT_EQ(s.classicMachine, std::nullopt);
    EXPECT_EQ(s.classicRTGCard, std::nullopt);
    EXPECT_EQ(s.classicUSBCard, std::nullopt);
    EXPECT_EQ(s.pistormBoard, "pistorm32lite");
    EXPECT_TRUE(s.a314PiDriveAutoMount);
    EXPECT_TRUE(s.vampireSDAutoMount);
    EXPECT_FALSE(s.pistormUSBAtBoot);
    EXPECT_EQ(s.rovikToken, "tok");
    EXPECT_EQ(s.diz2urLabel, "amiga");
    EXPECT_FALSE(s.misterSharedFolderEnabled);
    EXPECT_EQ(s.misterNetwork, MiSTerNetwork::ppp);
    EXPECT_EQ(s.misterEthernet, StaticIPv4Config::dhcp());
    EXPECT_EQ(s.emu68BootMode, "auto");
    EXPECT_EQ(s.iconSet, "standard");
    EXPECT_EQ(s.iconPass2Mode, "scoped");
    EXPECT_EQ(s.transferDirPath, std::nullopt);
    EXPECT_EQ(s.transferPartitionName, "SDH0"); // the default target names an own partition
    EXPECT_EQ(s.whdGamesPartitionName, std::nullopt);
    EXPECT_EQ(s.whdGamesDrawerName, "WHDGames");
    EXPECT_EQ(s.partitionContentMappings.size(), 1u);
    EXPECT_EQ(s.ibrowseKeyFilePath, "/keys/ibrowse.key");
    EXPECT_EQ(s.packagesCSV, "roadie,xadmaster");
    EXPECT_EQ(s.resolvedPackages.size(), 2u);
    EXPECT_EQ(s.packagesStagingDirPath, "/stage");
    EXPECT_EQ(s.imp3RegCode, "CODE-1");
    EXPECT_EQ(s.screenWidth, 1280);
    EXPECT_EQ(s.screenHeight, 720);
    EXPECT_EQ(s.screenFPS, 60);
    EXPECT_EQ(s.screenModeIDHex, "500A1303");
    EXPECT_EQ(s.wbColorDepth, 8);
    // The depth is repeated as two hexadecimal digits: 8 gives "08", and 16 gives "10" in the UAE
    // test.
    EXPECT_EQ(s.wbDepthHex, "08");
    EXPECT_EQ(s.localesCSV, "de,en");
    EXPECT_EQ(s.networkStackValue, "roadshow");
    EXPECT_EQ(s.roadshowVariant, "demo");
    EXPECT_EQ(s.roadshowArchivePath, std::nullopt);
    EXPECT_EQ(s.wifiSSID, "Home");
    EXPECT_EQ(s.wifiPassword, "pw");
    EXPECT_FALSE(s.blankAmigaPartitions);
    EXPECT_EQ(s.imagePath, "/out/card.img");
    EXPECT_EQ(s.kickstartPath, "/roms/kick.rom");
    EXPECT_EQ(s.isoPath, "/media/Install3.2.ISO");
    EXPECT_EQ(s.assetsRootPath, "/assets");
    EXPECT_EQ(s.appVersion, "1.2.3");
    // The detected version is 3.2 here, yet nothing is recorded: this field holds the version the
    // user picked, and the default configuration leaves that to detection.
    EXPECT_EQ(s.installMediaVersion, std::nullopt);
    EXPECT_EQ(s.exchangeMiB, 0);
    EXPECT_EQ(s.ntpServer, "pool.ntp.org");
    EXPECT_FALSE(s.bootMenu);
    EXPECT_EQ(s.rdbImageBytes(), 31'000'000'000);
}

TEST_F(BuildSettingsTest, ClassicA1200WithRTGAndA314) {
    BuildConfiguration c;
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicMachine = ClassicMachine::a1200;
    c.hardware.classicAccelerator = ClassicAccelerator::aca1233n;
    c.selectRTGCard(ClassicRTGCard::picassoIV);
    c.selectNetworkCard(ClassicNetworkCard::a314);
    c.options.a314ConfigEnabled = true;
    c.options.a314ClockportAddress = "D90001";
    c.options.a314PiDriveAutoMount = false;
    c.options.vampireSDAutoMount = false;
    c.hardware.classicUSBCard = ClassicUSBCard::custom;
    c.hardware.usbDriverArchiveURL = std::filesystem::path("/drivers/usb.lha");
    // Both PiStorm USB options are switched on for a classic Amiga on purpose; the result must
    // still be off, since they belong to another platform.
    c.hardware.pistormUSBEnabled = true;
    c.hardware.pistormUSBAtBoot = true;
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v3221;
    c.media.adfFolderOverrideURL = std::filesystem::path("/adfs");
    // The default partitions are named SDH0 and SDH1. The callback gets an index that starts at 0
    // and returns the new name, so they become DH0 and DH1, and the partition arguments and the
    // transfer target below use the new names.
    c.renumberPartitions([](TargetPlatform, int64_t i) { return "DH" + std::to_string(i); });
    const BuildSettings s = c.makeBuildSettings(environment(), AmigaOSVersion::unknown);

    EXPECT_EQ(s.fatMiB, 0);
    EXPECT_EQ(s.classicMachine, "A1200");
    EXPECT_EQ(s.classicAccelerator, "ACA1233n");
    EXPECT_EQ(s.classicRTGCard, "PicassoIV");
    EXPECT_EQ(s.classicRTGCardDriver, "PicassoIV.card");
    EXPECT_EQ(s.classicNetworkCard, "A314-CP");
    EXPECT_EQ(s.classicNetworkCardDevice, "a314eth.device");
    EXPECT_EQ(s.classicUSBCard, "Custom");
    EXPECT_EQ(s.usbDriverArchivePath, "/drivers/usb.lha");
    EXPECT_EQ(s.classicMaxTransfer, "0x1fe00");
    EXPECT_EQ(s.classicMask, "0x7ffffffe");
    EXPECT_EQ(s.a314ClockportAddress, "D90001");
    EXPECT_EQ(s.a314Interrupt, "6");
    // The choice to switch the mount off is kept because the A314 is the selected network card;
    // with another card the setting goes back to on.
    EXPECT_FALSE(s.a314PiDriveAutoMount);
    EXPECT_FALSE(s.vampireSDAutoMount);
    EXPECT_TRUE(s.vampireApolloTools);
    EXPECT_EQ(s.pistormBoard, "pistorm32lite");
    EXPECT_FALSE(s.pistormUSBAtBoot);
    EXPECT_EQ(s.partitionArgs[1], "DH0:Workbench:2048:Ffs:2048:1:1");
    EXPECT_EQ(s.transferPartitionName, "DH1");
    // The RTG screen uses the card's identifier family with the colour depth.
    EXPECT_EQ(s.screenModeIDHex, "500A1000");
    EXPECT_EQ(s.wbColorDepth, 8);
    // The version comes from the user's choice alone, as the detected one passed in was unknown.
    EXPECT_EQ(s.installMediaVersion, "3.2.2.1");
    EXPECT_EQ(s.adfDirPath, "/adfs");
    EXPECT_EQ(s.kickstartPath, "/roms/kick.rom");
}

TEST_F(BuildSettingsTest, BlankUAEBuild) {
    BuildConfiguration c;
    // A blank build makes partitions without installing a system. The packages, key file, transfer
    // folder and WiFi set below are there to be dropped, while the screen, the CPU and the chosen
    // media version still come through.
    c.build.mode = BuildMode::buildBlank;
    c.hardware.targetPlatform = TargetPlatform::emulator;
    c.hardware.emulatorProfile = EmulatorProfile::uae;
    c.hardware.emulatorCPU = EmulatorCPU::mc68040;
    c.hardware.emulatorEnableRTG = true;
    c.screen.wbColorDepth = 24;
    c.network.networkStack = NetworkStack::roadshowFull;
    c.network.roadshowFullURL = std::filesystem::path("/rs/full.lha");
    c.network.wifiConfig = {"Home", "pw"};
    c.packages.selectedPackageIDs = {"ibrowse"};
    c.packages.ibrowseKeyFileURL = std::filesystem::path("/keys/ibrowse.key");
    c.packages.p96IcompArchiveURL = std::filesystem::path("/p96.lha");
    c.media.adfFolderOverrideURL = std::filesystem::path("/adfs");
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v39;
    c.transfer.transferFolderURL = std::filesystem::path("/transfer");
    const BuildSettings s = c.makeBuildSettings(environment(), AmigaOSVersion::v39);

    EXPECT_EQ(s.emulatorProfile, EmulatorProfile::uae);
    EXPECT_EQ(s.emulatorCPU, "68040");
    EXPECT_EQ(s.classicRTGCard, "UAEGFX");
    EXPECT_EQ(s.classicRTGCardDriver, "Uaegfx.card");
    EXPECT_EQ(s.classicMachine, std::nullopt);
    // The 24 bits asked for are lowered to 16 for this UAE screen, and the hexadecimal form and
    // the mode identifier follow the lowered depth.
    EXPECT_EQ(s.wbColorDepth, 16);
    EXPECT_EQ(s.wbDepthHex, "10");
    EXPECT_EQ(s.screenModeIDHex, "508E1100");
    // The full Roadshow archive was given, but the stack, its variant and the archive path are all
    // dropped together, so no half of the choice is left behind.
    EXPECT_EQ(s.networkStackValue, "none");
    EXPECT_EQ(s.roadshowVariant, std::nullopt);
    EXPECT_EQ(s.roadshowArchivePath, std::nullopt);
    EXPECT_TRUE(s.blankAmigaPartitions);
    // The environment brings two resolved packages and a staging folder, so these are emptied by
    // the build mode and not for want of input.
    EXPECT_TRUE(s.resolvedPackages.empty());
    EXPECT_EQ(s.packagesCSV, "");
    EXPECT_EQ(s.ibrowseKeyFilePath, std::nullopt);
    EXPECT_EQ(s.packagesStagingDirPath, std::nullopt);
    EXPECT_EQ(s.transferDirPath, std::nullopt);
    EXPECT_EQ(s.transferPartitionName, std::nullopt);
    EXPECT_EQ(s.whdGamesDrawerName, std::nullopt);
    EXPECT_EQ(s.localesCSV, "");
    EXPECT_EQ(s.wifiSSID, std::nullopt);
    EXPECT_EQ(s.wifiPassword, std::nullopt);
    EXPECT_EQ(s.adfDirPath, "/adfs");               // a blank build always passes the folder
    EXPECT_EQ(s.p96IcompArchivePath, std::nullopt); // no boot menu with an RTG screen
    EXPECT_EQ(s.csvDirPath, "/assets/csv");
    EXPECT_EQ(s.fatMiB, 0);
    EXPECT_EQ(s.installMediaVersion, "3.9");
}

// One row per edge of the derivation: a change to the default configuration and what it must give.
TEST_F(BuildSettingsTest, DerivationEdges) {
    // A row changes a fresh configuration and then checks the settings made from it. The detected
    // version stands last with a default, so a row names it only when it matters: the two rows on
    // the ADF folder differ in nothing else, and 3.9 drops the folder that 3.2 passes on.
    struct Row {
        std::string label;
        std::function<void(BuildConfiguration&)> change;
        std::function<void(const BuildSettings&)> check;
        AmigaOSVersion detected = AmigaOSVersion::v32;
    };
    const std::vector<Row> rows{
        {"classic fat",
         [](auto& c) {
             // The classic platform gets no FAT partition, so the 256 MiB asked for are ignored;
             // the next row keeps them on a PiStorm.
             c.hardware.targetPlatform = TargetPlatform::classic;
             c.partitions.fatPartitionMiB = 256;
         },
         [](const auto& s) { EXPECT_EQ(s.fatMiB, 0); }},
        {"pistorm fat 256", [](auto& c) { c.partitions.fatPartitionMiB = 256; },
         [](const auto& s) { EXPECT_EQ(s.fatMiB, 256); }},
        {"size reduction 1",
         [](auto& c) {
             // The reduction counts in millions of bytes and the result is cut to whole 512-byte
             // blocks: 8,000,000,000 less 1,000,000 is 7,999,000,000, and 448 bytes go to reach
             // the multiple below.
             c.partitions.totalImageGB = 8;
             c.partitions.sizeReductionMB = 1;
         },
         [](const auto& s) { EXPECT_EQ(s.totalBytes, 7'998'999'552); }},
        {"no partitions, PFS3 mirror",
         [](auto& c) {
             c.partitions.amigaPartitions.clear();
             // With the partition list empty, the file system is taken from this separate DH0
             // record; otherwise the first partition decides.
             c.partitions.dh0FS = {AmigaFileSystem::pfs3, 512};
         },
         [](const auto& s) {
             EXPECT_EQ(s.fsArg, "Pfs3");
             EXPECT_EQ(s.dh0MiB, 2048);
             EXPECT_EQ(s.dh1MiB, 0);
         }},
        {"unknown filesystem id", [](auto& c) { c.partitions.amigaPartitions[0].fileSystemID = "XFS"; },
         [](const auto& s) { EXPECT_EQ(s.fsArg, "Ffs"); }},
        {"one partition", [](auto& c) { c.partitions.amigaPartitions.resize(1); },
         [](const auto& s) { EXPECT_EQ(s.dh1MiB, 0); }},
        {"UAE without RTG",
         [](auto& c) {
             // No RTG is switched on, so the screen values stay at zero and no graphics card is
             // named. The missing screen does not stop the derivation.
             c.hardware.targetPlatform = TargetPlatform::emulator;
             c.hardware.emulatorProfile = EmulatorProfile::uae;
         },
         [](const auto& s) {
             EXPECT_EQ(s.screenWidth, 0);
             EXPECT_EQ(s.screenFPS, 0);
             EXPECT_EQ(s.screenModeIDHex, "");
             EXPECT_EQ(s.classicRTGCard, std::nullopt);
             EXPECT_EQ(s.networkStackValue, "none");
         }},
        {"chipset mode", [](auto& c) { c.screen.selectedScreenModeID = "pal-hires-lace"; },
         [](const auto& s) {
             EXPECT_EQ(s.screenWidth, 640);
             EXPECT_EQ(s.screenHeight, 512);
             EXPECT_EQ(s.screenFPS, 50);
             EXPECT_TRUE(s.screenInterlace);
             EXPECT_EQ(s.screenModeIDHex, "00029004");
         }},
        {"unknown mode id", [](auto& c) { c.screen.selectedScreenModeID = "640x480"; },
         [](const auto& s) {
             // An identifier that is not in the mode list falls back to the default 1280-wide mode
             // and raises no error.
             EXPECT_EQ(s.screenWidth, 1280);
             EXPECT_EQ(s.screenModeIDHex, "500A1303");
         }},
        {"RTG mode listed", [](auto& c) { c.screen.selectedScreenModeID = "1920x1080"; },
         [](const auto& s) {
             EXPECT_EQ(s.screenWidth, 1920);
             EXPECT_EQ(s.screenModeIDHex, "50311303");
         }},
        {"custom mode wins",
         [](auto& c) {
             c.screen.useCustomScreenMode = true;
             c.screen.customScreenWidth = 640;
             c.screen.customScreenHeight = 480;
             c.screen.customScreenFramerate = 75;
             c.screen.customScreenInterlace = true;
             // A listed mode is selected as well, to show that it is ignored while the custom mode
             // is on.
             c.screen.selectedScreenModeID = "800x600";
         },
         [](const auto& s) {
             EXPECT_EQ(s.screenWidth, 640);
             EXPECT_EQ(s.screenFPS, 75);
             EXPECT_TRUE(s.screenInterlace);
             EXPECT_EQ(s.screenModeIDHex, "50031303");
         }},
        {"a314 off",
         [](auto& c) {
             c.hardware.targetPlatform = TargetPlatform::classic;
             c.hardware.classicNetworkCard = ClassicNetworkCard::a314;
             // Sets the card but leaves its own configuration off, so no clockport address or
             // interrupt is passed on. The mount option depends on the card alone and keeps its
             // value.
             c.options.a314PiDriveAutoMount = false;
         },
         [](const auto& s) {
             EXPECT_EQ(s.a314ClockportAddress, std::nullopt);
             EXPECT_EQ(s.a314Interrupt, std::nullopt);
             EXPECT_FALSE(s.a314PiDriveAutoMount);
         }},
        {"other card",
         [](auto& c) {
             c.hardware.targetPlatform = TargetPlatform::classic;
             // The reverse case: the A314 configuration is on but another card is fitted. The
             // address is dropped and the mount option returns to its default, on, though the user
             // had switched it off.
             c.hardware.classicNetworkCard = ClassicNetworkCard::hydra;
             c.options.a314PiDriveAutoMount = false;
             c.options.a314ConfigEnabled = true;
         },
         [](const auto& s) {
             EXPECT_TRUE(s.a314PiDriveAutoMount);
             EXPECT_EQ(s.a314ClockportAddress, std::nullopt);
         }},
        {"pistorm vampire",
         [](auto& c) {
             // These options do not apply to a PiStorm, so both return to on. USB at boot stays
             // off because USB itself was not enabled; the next row enables both.
             c.options.vampireSDAutoMount = false;
             c.options.vampireApolloTools = false;
             c.hardware.pistormUSBAtBoot = true;
         },
         [](const auto& s) {
             EXPECT_TRUE(s.vampireSDAutoMount);
             EXPECT_TRUE(s.vampireApolloTools);
             EXPECT_FALSE(s.pistormUSBAtBoot);
         }},
        {"pistorm usb",
         [](auto& c) {
             c.hardware.pistormUSBEnabled = true;
             c.hardware.pistormUSBAtBoot = true;
             c.hardware.pistormBoard = PiStormBoard::pistorm16;
         },
         [](const auto& s) {
             EXPECT_TRUE(s.pistormUSBAtBoot);
             EXPECT_EQ(s.pistormBoard, "pistorm16");
         }},
        {"full stack without archive",
         [](auto& c) {
             // The full stack is chosen without its archive. The derivation then falls back to the
             // demo, with the demo's archive, and keeps networking.
             c.network.networkStack = NetworkStack::roadshowFull;
             c.network.roadshowDemoURL = std::filesystem::path("/rs/demo.lha");
         },
         [](const auto& s) {
             EXPECT_EQ(s.roadshowVariant, "demo");
             EXPECT_EQ(s.roadshowArchivePath, "/rs/demo.lha");
             EXPECT_EQ(s.networkStackValue, "roadshow");
         }},
        {"full stack", [](auto& c) { c.selectRoadshowFullArchive(std::filesystem::path("/rs/full.lha")); },
         [](const auto& s) {
             // The row never sets the network stack itself, so choosing the archive through this
             // method must also switch to the full version.
             EXPECT_EQ(s.roadshowVariant, "full");
             EXPECT_EQ(s.roadshowArchivePath, "/rs/full.lha");
         }},
        {"no stack", [](auto& c) { c.network.networkStack = NetworkStack::none; },
         [](const auto& s) {
             EXPECT_EQ(s.roadshowVariant, std::nullopt);
             EXPECT_EQ(s.networkStackValue, "none");
         }},
        {"blank ssid",
         [](auto& c) {
             c.network.wifiConfig = {" ", "x"};
         },
         [](const auto& s) {
             // A name made of blanks alone counts as no network, and the password goes with it.
             EXPECT_EQ(s.wifiSSID, std::nullopt);
             EXPECT_EQ(s.wifiPassword, std::nullopt);
         }},
        {"ssid kept untrimmed",
         [](auto& c) {
             c.network.wifiConfig = {" Net", ""};
         },
         [](const auto& s) {
             // Blanks are looked at only to decide whether there is a name at all. The name is
             // passed on with its leading space, because a space is a valid part of an SSID and
             // trimming it would name another network.
             EXPECT_EQ(s.wifiSSID, " Net");
             EXPECT_EQ(s.wifiPassword, std::nullopt);
         }},
        {"imp3 not selected",
         [](auto& c) {
             c.packages.imp3RegCode = "X";
             c.packages.imp3RegFileURL = std::filesystem::path("/imp3.key");
         },
         [](const auto& s) {
             EXPECT_EQ(s.imp3RegCode, "");
             EXPECT_EQ(s.imp3RegFilePath, std::nullopt);
         }},
        {"capital IBROWSE",
         [](auto& c) {
             // Package ids are compared with regard to case, so this one does not count as ibrowse
             // and the key file is left out.
             c.packages.selectedPackageIDs = {"IBROWSE"};
             c.packages.ibrowseKeyFileURL = std::filesystem::path("/k");
         },
         [](const auto& s) { EXPECT_EQ(s.ibrowseKeyFilePath, std::nullopt); }},
        {"auto detected 3.9", [](auto& c) { c.media.adfFolderOverrideURL = std::filesystem::path("/adfs"); },
         [](const auto& s) { EXPECT_EQ(s.adfDirPath, std::nullopt); }, AmigaOSVersion::v39},
        {"auto detected 3.2", [](auto& c) { c.media.adfFolderOverrideURL = std::filesystem::path("/adfs"); },
         [](const auto& s) { EXPECT_EQ(s.adfDirPath, "/adfs"); }},
        {"blank without menu",
         [](auto& c) {
             c.build.mode = BuildMode::buildBlank;
             // A blank build has a use for this archive only when a boot menu with an RTG screen
             // is planned. No planner is installed here, so the path is dropped.
             c.packages.p96IcompArchiveURL = std::filesystem::path("/p96");
         },
         [](const auto& s) { EXPECT_EQ(s.p96IcompArchivePath, std::nullopt); }},
        {"exchange 16",
         [](auto& c) {
             c.options.exchangePartitionEnabled = true;
             // 16 MiB is below the smallest exchange partition and is raised to 64; the 512 of the
             // next row is kept as it is.
             c.options.exchangePartitionMiB = 16;
         },
         [](const auto& s) { EXPECT_EQ(s.exchangeMiB, 64); }},
        {"exchange 512",
         [](auto& c) {
             c.options.exchangePartitionEnabled = true;
             c.options.exchangePartitionMiB = 512;
         },
         [](const auto& s) { EXPECT_EQ(s.exchangeMiB, 512); }},
        {"exchange classic",
         [](auto& c) {
             c.hardware.targetPlatform = TargetPlatform::classic;
             // The exchange partition is switched on but comes out as 0, since a classic build has
             // none.
             c.options.exchangePartitionEnabled = true;
         },
         [](const auto& s) { EXPECT_EQ(s.exchangeMiB, 0); }},
        {"icon pass", [](auto& c) { c.options.iconPass2Mode = " Global\n"; },
         [](const auto& s) { EXPECT_EQ(s.iconPass2Mode, "global"); }},
        {"boot URL trimmed", [](auto& c) { c.emu68.emu68BootURLOverride = " https://x/y.zip\n"; },
         [](const auto& s) { EXPECT_EQ(s.emu68BootURLOverride, "https://x/y.zip"); }},
        {"mister build",
         [](auto& c) {
             // No emulator profile is set, and the default one leads to a MiSTer build. Unlike UAE
             // it keeps the network stack, and it passes no emulated CPU.
             c.hardware.targetPlatform = TargetPlatform::emulator;
             c.hardware.misterNetwork = MiSTerNetwork::a2065;
             c.hardware.misterEthernetAddress = "10.0.0.2";
             c.hardware.misterCore = MiSTerCore::bigmig;
         },
         [](const auto& s) {
             EXPECT_TRUE(s.misterSharedFolderEnabled);
             EXPECT_EQ(s.misterNetwork, MiSTerNetwork::a2065);
             EXPECT_EQ(s.misterCore, MiSTerCore::bigmig);
             EXPECT_EQ(s.misterEthernet.address, "10.0.0.2");
             EXPECT_EQ(s.emulatorCPU, std::nullopt);
             EXPECT_EQ(s.networkStackValue, "roadshow");
         }},
        {"whd target", [](auto& c) { c.transfer.whdGamesTargetPartitionName = "SDH1"; },
         [](const auto& s) { EXPECT_EQ(s.whdGamesPartitionName, "SDH1"); }},
        {"whd target unknown", [](auto& c) { c.transfer.whdGamesTargetPartitionName = "SDH9"; },
         [](const auto& s) { EXPECT_EQ(s.whdGamesPartitionName, std::nullopt); }},
    };
    const BuildEnvironment env = environment();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row starts from a new configuration, so no change leaks into the next. The checks
        // are non-fatal, so one failing row does not hide the others, and the trace adds the row's
        // label to the message.
        BuildConfiguration c;
        row.change(c);
        row.check(c.makeBuildSettings(env, row.detected));
    }
    BuildEnvironment noKick = env;
    // A missing Kickstart is passed as "-" and not as an unset value, so code that reads the path
    // has to know this mark.
    noKick.kickstartURL.reset();
    noKick.installMediaURL = std::filesystem::path("/media/folder");
    const BuildSettings s = BuildConfiguration().makeBuildSettings(noKick, AmigaOSVersion::v32);
    EXPECT_EQ(s.kickstartPath, "-");
    EXPECT_EQ(s.isoPath, std::nullopt);
}

TEST_F(BuildSettingsTest, BootMenuCardNamesReachEveryPartitionName) {
    BootMenuPlan plan;
    plan.menuPriority = -5;
    // Maps a partition's name in the configuration to its name on the card. The configuration goes
    // on using SDH1; only the settings made from it say DH2.
    plan.cardNames = {{"SDH1", "DH2"}};
    plan.screenRTG = true;
    // Has to exist before the first call and last until the second, because both look up the plan
    // through the installed planner.
    ScopedPlanner planner(plan);
    BuildConfiguration c;
    c.transfer.transferTargetPartitionName = "SDH1";
    c.build.mode = BuildMode::buildBlank;
    c.packages.p96IcompArchiveURL = std::filesystem::path("/p96.lha");
    BuildSettings blank = c.makeBuildSettings(environment(), AmigaOSVersion::v32);
    // The same archive that is dropped without a menu comes through here, because the plan asks
    // for an RTG screen.
    EXPECT_EQ(blank.p96IcompArchivePath, "/p96.lha");
    EXPECT_EQ(blank.partitionContentMappings[0].partitionName, "DH2");
    // The same configuration is switched to a bootable build, since a blank one has no transfer
    // target whose renaming could be checked.
    c.build.mode = BuildMode::buildBootable;
    const BuildSettings s = c.makeBuildSettings(environment(), AmigaOSVersion::v32);
    EXPECT_EQ(s.transferPartitionName, "DH2");
    EXPECT_EQ(s.partitionContentMappings[0].partitionName, "DH2");
    EXPECT_EQ(s.bootMenu, plan);
    EXPECT_EQ(s.partitionArgs[0], "--partition");
    // The menu partition goes in front of the user's own and takes its boot priority from the
    // plan. Arguments come in pairs of flag and value, so the values stand at 1, 3 and 5, and the
    // renamed Work partition is the third.
    EXPECT_EQ(s.partitionArgs[1], "BOOTMENU:BootMenu:16:Ffs:2048:1:-5");
    EXPECT_EQ(s.partitionArgs[5], "DH2:Work:remaining:Ffs:2048:0:0");
}
