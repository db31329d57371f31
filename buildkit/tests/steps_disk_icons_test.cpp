#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "buildkit/steps/icons/DrawerIconLayout.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using DiskKit::IconPatcher;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// A disk icon whose default tool names where it came from.
OrvaneTesting::Bytes markedDiskIcon(const std::string& marker) {
    OrvaneTesting::IconSpec spec;
    spec.type = 1;
    spec.drawerData = true;
    spec.defaultTool = marker;
    return OrvaneTesting::buildIcon(spec);
}

bool holds(const std::string& bytes, const std::string& text) {
    return bytes.find(text) != std::string::npos;
}

// The icon set disks of one release, each with its own marked volume icons, in the image's ADF
// folder, which the build found its install media in.
void writeIconADFs(StepImage& image) {
    const fs::path folder = image.dir / "adf";
    OrvaneTesting::makeAdf(folder / "GlowIcons3.2.adf", "GlowIcons3.2",
                           {{"DH0_Disk.info", markedDiskIcon("glow-system")},
                            {"WorkDisk/disk.info", markedDiskIcon("glow-work")}});
    OrvaneTesting::makeAdf(folder / "4ColorIcons3.2.adf", "4ColorIcons3.2",
                           {{"DH0_Disk.info", markedDiskIcon("four-system")}});
    image.context().effectiveADFDir = folder;
}

struct PlacedIcon {
    std::string bytes;
    std::pair<int32_t, int32_t> position;
    DrawerIconLayout::WindowRect window;
};

PlacedIcon diskIconOf(StepImage& image, const std::string& partition) {
    const auto bytes = image.context().sessions.session(partition).readFile("Disk.info");
    const fs::path host = image.dir / ("read-" + partition + ".info");
    OrvaneTesting::writeFile(host, bytes);
    EXPECT_EQ(IconPatcher::infoType(host.string()) >> 8, 1) << partition << " has a disk icon";
    const auto window = DrawerIconLayout::drawerWindowRect(bytes);
    EXPECT_TRUE(window) << partition;
    const auto meta = DiskKit::IconMetadataParser::parse(bytes);
    EXPECT_TRUE(meta) << partition;
    return {std::string(bytes.begin(), bytes.end()),
            meta ? std::pair{meta->currentX, meta->currentY} : std::pair<int32_t, int32_t>{},
            window.value_or(DrawerIconLayout::WindowRect{})};
}

std::vector<std::string> volumeLines(const StepImage& image) {
    return image.linesStarting("  -> ");
}

} // namespace

TEST(StepsDiskIcons, EachVolumeGetsTheChosenSetsIconWithItsGeometry) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    for (const std::string set : {"glowicons", "standard"}) {
        SCOPED_TRACE(set);
        StepImage image;
        image.settings.iconSet = set;
        writeIconADFs(image);
        image.seedSystem();
        ASSERT_TRUE(image.runRow("disk-icons"));

        const auto system = diskIconOf(image, "DH0");
        EXPECT_TRUE(holds(system.bytes, set == "glowicons" ? "glow-system" : "four-system"));
        EXPECT_EQ(system.position, (std::pair<int32_t, int32_t>{15, 4}));
        EXPECT_EQ(system.window, (DrawerIconLayout::WindowRect{50, 50, 533, 160}));
        // The later volumes take the system's own hard-disk icon.
        const auto work = diskIconOf(image, "DH1");
        EXPECT_FALSE(holds(work.bytes, "glow-"));
        EXPECT_EQ(work.position, (std::pair<int32_t, int32_t>{15, 150}));
        EXPECT_EQ(work.window, (DrawerIconLayout::WindowRect{50, 50, 500, 160}));

        EXPECT_EQ(image.linesStarting("==> Disk icons: extracting selected icon ADF: "),
                  (std::vector<std::string>{
                      "==> Disk icons: extracting selected icon ADF: " +
                      std::string(set == "glowicons" ? "GlowIcons3.2.adf" : "4ColorIcons3.2.adf")}));
        EXPECT_EQ(volumeLines(image),
                  (std::vector<std::string>{"  -> DH0 (Workbench): DH0_Disk.info @ 15,4",
                                            "  -> DH1 (Work): dh1-system-harddisk.info @ 15,150"}));
        EXPECT_EQ(image.linesStarting("==> Installing disk icon files"),
                  (std::vector<std::string>{"==> Installing disk icon files (source: icon ADF)"}));
        image.reopen();
    }
}

// The icons come from the disks the system was unpacked from, without reading and recognising every
// disk of the folder again; a disk of that plan that cannot be unpacked is said, and the volumes
// still get their icons.
TEST(StepsDiskIcons, TheIconsFollowThePlanTheSystemWasUnpackedBy) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    for (const bool withABrokenDisk : {false, true}) {
        SCOPED_TRACE(withABrokenDisk);
        StepImage image;
        image.settings.iconSet = "glowicons"; // the folder alone would give the glow icons
        writeIconADFs(image);
        OSInstallStaging::ExtractionPlan plan;
        if (withABrokenDisk) {
            OrvaneTesting::writeText(image.dir / "adf" / "Broken.adf", "not a disk");
            plan.selectedIconSet.push_back(image.dir / "adf" / "Broken.adf");
        }
        plan.selectedIconSet.push_back(image.dir / "adf" / "4ColorIcons3.2.adf");
        image.context().installPlan = plan;
        image.seedSystem();
        ASSERT_TRUE(image.runRow("disk-icons"));
        EXPECT_TRUE(holds(diskIconOf(image, "DH0").bytes, "four-system"));
        EXPECT_EQ(image.linesStarting("==> WARN: Disk icons: cannot unpack icon ADF Broken.adf: ").size(),
                  withABrokenDisk ? 1u : 0u);
    }
}

// Each host call of the row failed in turn, as a failing disk would: the row fails, or every volume
// has the icon of a run the disk did not fail. An icon disk the host failed to read was taken for
// one the kit cannot unpack, and a staged copy the disk failed for an icon without its geometry:
// either way the volumes went on with other icons, unnamed.
TEST(StepsDiskIcons, AnIconTheDiskFailsToReadOrStageFailsTheRow) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    std::map<std::string, std::string> whole;
    int failedRuns = 0;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        StepImage image;
        image.settings.iconSet = "glowicons";
        writeIconADFs(image);
        image.seedSystem();
        arm();
        if (OrvaneTesting::threwForTheFault([&] { image.runRow("disk-icons"); })) {
            ++failedRuns;
            return;
        }
        for (const std::string partition : {"DH0", "DH1"}) {
            if (!image.context().fs().exists(partition, "Disk.info")) {
                ADD_FAILURE() << partition << " has no volume icon, failed call " << n;
                continue;
            }
            const std::string bytes = diskIconOf(image, partition).bytes;
            if (n == 0)
                whole[partition] = bytes;
            else
                EXPECT_EQ(bytes, whole[partition]) << partition << ", failed call " << n;
        }
    });
    EXPECT_GT(failedRuns, 0);
}

TEST(StepsDiskIcons, SourcesFallBackToTheAssetsThenToTheDefaultDrawerIcon) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    // An emulator without the preferred set uses no icon ADF of the other kind.
    StepImage assets;
    OrvaneTesting::makeAdf(assets.dir / "adf" / "GlowIcons3.2.adf", "GlowIcons3.2",
                           {{"DH0_Disk.info", markedDiskIcon("glow-system")}});
    assets.context().effectiveADFDir = assets.dir / "adf";
    OrvaneTesting::writeFile(assets.assets() / "AmigaFiles" / "IconFiles" / "SystemDisk" / "disk.info",
                             markedDiskIcon("asset-system"));
    assets.seedSystem();
    ASSERT_TRUE(assets.runRow("disk-icons"));
    EXPECT_EQ(assets.linesStarting("==> WARN: Disk icons"),
              (std::vector<std::string>{"==> WARN: Disk icons falling back to Assets/AmigaFiles/IconFiles "
                                        "(icon ADF source unavailable)"}));
    EXPECT_TRUE(holds(diskIconOf(assets, "DH0").bytes, "asset-system"));

    // A classic machine takes the other set instead.
    StepImage classic(TargetPlatform::classic);
    OrvaneTesting::makeAdf(classic.dir / "adf" / "GlowIcons3.2.adf", "GlowIcons3.2",
                           {{"DH0_Disk.info", markedDiskIcon("glow-system")}});
    classic.context().effectiveADFDir = classic.dir / "adf";
    classic.seedSystem();
    ASSERT_TRUE(classic.runRow("disk-icons"));
    EXPECT_TRUE(holds(diskIconOf(classic, "DH0").bytes, "glow-system"));

    // Nothing but the system's default drawer icon: the system volume keeps its own icon.
    StepImage bare;
    bare.seedSystem();
    bare.put("Disk.info", "own icon");
    ASSERT_TRUE(bare.runRow("disk-icons"));
    EXPECT_EQ(bare.read("Disk.info"), "own icon");
    EXPECT_EQ(bare.linesStarting("==> Installing disk icon files"),
              (std::vector<std::string>{"==> Installing disk icon files (source: def_drawer fallback)"}));
    EXPECT_EQ(diskIconOf(bare, "DH1").position, (std::pair<int32_t, int32_t>{15, 150}));

    StepImage none;
    ASSERT_TRUE(none.runRow("disk-icons"));
    EXPECT_EQ(none.linesStarting("==> Disk icons: no icon source"),
              (std::vector<std::string>{"==> Disk icons: no icon source available (skipping)"}));
    EXPECT_FALSE(none.has("Disk.info"));
}

TEST(StepsDiskIcons, LaterVolumesStackBelowTheTablesSecondVolume) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    struct Case {
        TargetPlatform target;
        std::string table;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {TargetPlatform::emulator,
         "Device Name;Icon X;Icon Y\r\nSDH1;30;200\r\nSDH0;12a;4\r\n",
         {"  -> DH0 (Workbench): DH0_Disk.info @ 12a,4", "  -> DH1 (Work): dh1-system-harddisk.info @ 30,200",
          "  -> DH2 (Games): dh1-system-harddisk.info @ 15,270",
          "  -> DH3 (Music): dh1-system-harddisk.info @ 15,340"}},
        {TargetPlatform::pistorm,
         "DeviceName;IconY\nSDH1;200\n",
         {"  -> DH0 (Workbench): DH0_Disk.info @ 15,4", "  -> DH1 (Work): dh1-system-harddisk.info @ ,200",
          "  -> SD0 (EMU68BOOT): disk.info @ 15,60", "  -> DH2 (Games): dh1-system-harddisk.info @ 15,130",
          "  -> DH3 (Music): dh1-system-harddisk.info @ 15,200"}},
        {TargetPlatform::emulator,
         "DeviceName;IconY\nSDH1;FREEY\nSDH3;500\n",
         {"  -> DH0 (Workbench): DH0_Disk.info @ 15,4", "  -> DH1 (Work): dh1-system-harddisk.info @ ,FREEY",
          "  -> DH2 (Games): dh1-system-harddisk.info @ 15,220",
          "  -> DH3 (Music): dh1-system-harddisk.info @ ,500"}},
    };
    for (const Case& c : cases) {
        StepImage image(c.target);
        image.settings.partitionArgs = NativeCoreTestSupport::partitionArgs(
            {"DH0:Workbench:64:Ffs:512:1:0", "DH1:Work:32:Ffs:512:0:0", "DH2:Games:32:Ffs:512:0:0",
             "DH3:Music:remaining:Ffs:512:0:0"});
        image.settings.totalBytes += 256LL << 20;
        image.settings.iconSet = "glowicons";
        writeIconADFs(image);
        OrvaneTesting::writeText(image.assets() / "InputFiles" / "DiskDefaults.CSV", c.table);
        image.seedSystem();
        ASSERT_TRUE(image.runRow("disk-icons"));
        EXPECT_EQ(volumeLines(image), c.lines);
        EXPECT_EQ(image.linesStarting("==> DiskDefaults:").size(), 1u);
        // A value that does not parse leaves the icon as the set made it.
        if (c.table.find("12a") != std::string::npos)
            EXPECT_NE(diskIconOf(image, "DH0").position.second, 4);
        EXPECT_EQ(diskIconOf(image, "DH3").position.second,
                  std::stoi(c.lines.back().substr(c.lines.back().rfind(',') + 1)));
    }
}

// The FAT boot partition's icon, read back by mtools; the FAT stays clean.
TEST(StepsDiskIconsPeer, APiStormCardsBootPartitionGetsItsIcon) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    StepImage image(TargetPlatform::pistorm);
    image.settings.iconSet = "glowicons";
    writeIconADFs(image);
    image.seedSystem();
    ASSERT_TRUE(image.runRow("disk-icons"));
    image.reopen();

    const auto image_ = image.context().imageURL.string();
    const auto icon = OrvaneTesting::runTool({"mtype", "-i", image_ + "@@1048576", "::Disk.info"}, "mtools");
    ASSERT_EQ(icon.exitCode, 0) << icon.err;
    // The boot role takes "WorkDisk/disk.info" of the set, placed by the built-in "SD0" row.
    EXPECT_TRUE(holds(icon.out, "glow-work"));
    const fs::path host = image.dir / "sd0.info";
    OrvaneTesting::writeText(host, icon.out);
    EXPECT_EQ(IconPatcher::iconPosition(host.string()), (std::pair<int32_t, int32_t>{15, 60}));

    const fs::path slot = image.dir / "fat-slot.img";
    const auto cut =
        OrvaneTesting::runTool({"dd", "if=" + image_, "of=" + slot.string(), "bs=512", "skip=2048",
                                "count=" + std::to_string(256 * 2048 - 2047), "conv=sparse", "status=none"},
                               "coreutils");
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    const auto fsck = OrvaneTesting::runTool({"fsck.fat", "-n", slot.string()}, "dosfstools");
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
}

TEST(StepsDiskIcons, HDToolBoxGetsAColourIconKeepingItsToolTypes) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    const auto oldStyle = [] {
        OrvaneTesting::IconSpec spec;
        spec.normal = OrvaneTesting::PlanarImageSpec{4, 2, 2, {0, 1, 2, 3, 3, 2, 1, 0}};
        spec.toolTypes = std::vector<std::string>{"SCSI_DEVICE_NAME=2nd.scsi.device", "OLD=1"};
        return OrvaneTesting::buildIcon(spec);
    }();
    const auto colour = OrvaneTesting::standInIcon(true);
    const auto text = [](const OrvaneTesting::Bytes& b) { return std::string(b.begin(), b.end()); };

    StepImage image;
    image.settings.emulatorProfile = EmulatorProfile::uae;
    image.seedSystem();
    image.put("Tools/HDToolBox", "hdtoolbox");
    image.put("Tools/HDToolBox.info", text(oldStyle));
    image.put("Tools/DiskDoctor.info", text(colour));
    image.put("Programs/Thing", "x");
    ASSERT_TRUE(image.runRow("disk-icons"));
    EXPECT_EQ(
        image.linesStarting("==> HDToolBox"),
        (std::vector<std::string>{
            "==> HDToolBox probe: binary=1 icon=1 coloricon=0",
            "==> HDToolBox.info old-style (no Color Icon); looking for donor icon with Color Icon data",
            "==> HDToolBox found in SYS:Tools (icon: yes)",
            "==> HDToolBox: SCSI_DEVICE_NAME \xe2\x86\x92 uaehf.device (matches this target's RDB driver)"}));
    EXPECT_EQ(
        image.linesStarting("==> Using "),
        (std::vector<std::string>{"==> Using Tools/DiskDoctor.info as Color Icon donor for HDToolBox.info"}));
    const auto icon = image.read("Tools/HDToolBox.info");
    EXPECT_TRUE(holds(icon, "FACE"));
    EXPECT_TRUE(holds(icon, "SCSI_DEVICE_NAME=uaehf.device"));
    EXPECT_TRUE(holds(icon, "OLD=1"));
    EXPECT_FALSE(holds(icon, "2nd.scsi.device"));
    // The Programs drawer took the default drawer icon.
    EXPECT_EQ(image.read("Programs.info"), image.read("Prefs/Env-Archive/Sys/def_drawer.info"));

    // No HDToolBox but HDTools, on MiSTer (no device patch): cloned; no icon, a colour donor.
    StepImage mister;
    mister.settings.emulatorProfile = EmulatorProfile::mister;
    mister.seedSystem();
    mister.put("Tools/HDTools", "hdtools");
    mister.put("Tools/ShowConfig.info", text(colour));
    ASSERT_TRUE(mister.runRow("disk-icons"));
    EXPECT_EQ(mister.read("Tools/HDToolBox"), "hdtools");
    EXPECT_EQ(mister.read("Tools/HDToolBox.info"), text(colour));
    EXPECT_EQ(
        mister.linesStarting("==> HDToolBox"),
        (std::vector<std::string>{"==> HDToolBox probe: binary=0 icon=0 coloricon=0",
                                  "==> HDToolBox missing; cloning SYS:Tools/HDTools -> SYS:Tools/HDToolBox",
                                  "==> HDToolBox.info missing; looking for donor icon with Color Icon data",
                                  "==> HDToolBox found in SYS:Tools (icon: MISSING)"}));

    // Neither tool: the warning and nothing after it.
    StepImage neither;
    neither.settings.emulatorProfile = EmulatorProfile::mister;
    neither.seedSystem();
    ASSERT_TRUE(neither.runRow("disk-icons"));
    EXPECT_EQ(
        neither.linesStarting("==> WARN: SYS:Tools"),
        (std::vector<std::string>{"==> WARN: SYS:Tools/HDToolBox missing and SYS:Tools/HDTools not found"}));
    EXPECT_TRUE(neither.linesStarting("==> HDToolBox found").empty());
    EXPECT_FALSE(neither.has("Tools/HDToolBox"));
}

TEST(StepsDiskIcons, AHIPreferencesSuitTheInstalledLibraries) {
    StepDownloads downloads; // the Aminet tools are asked of a loopback server that has none
    struct Case {
        bool mui, bgui, bundledBGUI;
        std::string program;
        bool bguiAdded;
    };
    const std::vector<Case> cases{{true, false, true, "mui", false},
                                  {false, true, true, "bgui", false},
                                  {false, false, true, "bgui", true},
                                  {false, false, false, "bgui", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + (c.bundledBGUI ? " with the bundled library" : ""));
        StepImage image;
        image.seedSystem();
        image.put("Prefs/AHI_MUI", "mui");
        image.put("Prefs/AHI_BGUI", "bgui");
        if (c.mui)
            image.put("Libs/muimaster.library", "muimaster");
        if (c.bgui)
            image.put("Libs/bgui.library", "installed bgui");
        if (c.bundledBGUI)
            image.put("Programs/AHI/BGUI/bgui.library", "bundled bgui");
        ASSERT_TRUE(image.runRow("disk-icons"));
        EXPECT_EQ(image.read("Prefs/AHI"), c.program);
        EXPECT_EQ(image.read("Prefs/AHI.MWB"), c.program);
        if (c.bguiAdded)
            EXPECT_EQ(image.read("Libs/bgui.library"), "bundled bgui");
        else if (!c.bgui)
            EXPECT_EQ(image.has("Libs/bgui.library"), false);
        EXPECT_EQ(image.linesStarting("==> Installed bgui.library").size(), c.bguiAdded ? 1u : 0u);
    }
}

TEST(StepsDiskIcons, AminetToolsOfflineAreWarningsAndTouchNoNetwork) {
    StepDownloads downloads;
    downloads.serve("/util/batch/mecho.lha",
                    OrvaneTesting::lhaArchive({{"mecho", OrvaneTesting::bytesOfText("m")}}));
    StepImage image(TargetPlatform::pistorm);
    image.settings.downloadPolicy.offline = true;
    image.seedSystem();
    image.put("System/CLI", "cli");
    image.put("Libs/screennotify.library", "present");
    ASSERT_TRUE(image.runRow("disk-icons"));
    EXPECT_EQ(downloads.requests("/util/batch/mecho.lha"), 0);
    EXPECT_EQ(downloads.requests("/util/wb/CLICon.lha"), 0);
    for (const char* line : {"==> WARN: CLICon download failed; PiStorm Online/Offline tools will not work",
                             "==> WARN: CLICon binary not found in extracted archive",
                             "==> WARN: mecho download failed; PiStorm progress bar will not work",
                             "==> WARN: mecho binary not found in extracted archive",
                             "==> screennotify.library: already present in LIBS:",
                             "==> Copied System/CLI -> System/CLIcon (WB3.2 LD fallback)"})
        EXPECT_EQ(image.linesStarting(line).size(), 1u) << line;
    EXPECT_EQ(image.read("System/CLIcon"), "cli");
    EXPECT_FALSE(image.has("C/mecho"));
    // Each tool not had is named once, under the reason its download gave, as a part the build
    // adds of itself: the user chose neither, so the build is still complete.
    const auto account = image.context().outcome.account();
    EXPECT_TRUE(account.leftOut.empty());
    ASSERT_EQ(account.leftOutByBuild.size(), 2u);
    EXPECT_EQ(account.leftOutByBuild[0].name, "CLICon");
    EXPECT_EQ(account.leftOutByBuild[1].name, "mecho");
    EXPECT_EQ(account.leftOutByBuild[1].reason,
              EngineDownloadCache::unavailableReason(image.settings.downloadPolicy));
    EXPECT_TRUE(account.complete());
}

TEST(StepsDiskIcons, AminetToolsComeOverHttpsOnlyAndByTheirNames) {
    StepDownloads downloads;
    OrvaneTesting::LoopbackHttpServer secure(OrvaneTesting::LoopbackHttpServer::Scheme::https);
    auto endpoints = Emu68Endpoints::current();
    endpoints.aminetMain = secure.baseURL();
    Emu68Endpoints::override(endpoints);
    URLSessionOptions session;
    session.idleTimeout = OrvaneTesting::hangLimitSeconds();
    session.caFile = secure.caFile();
    EngineDownloadCache::setURLSessionOptions(session);

    const auto lha = [](const OrvaneTesting::FileMap& files) {
        const auto bytes = OrvaneTesting::lhaArchive(files);
        return std::string(bytes.begin(), bytes.end());
    };
    secure.addFile("/util/batch/mecho.lha",
                   lha({{"mecho/MECHO", OrvaneTesting::bytesOfText("mecho program")}}));
    secure.addFile("/util/wb/CLICon.lha", lha({{"CLICon/CLICON", OrvaneTesting::bytesOfText("wrong case")}}));
    secure.addFile("/util/libs/ScreenNotify10.lha",
                   lha({{"ScreenNotify/screennotify.library/readme", OrvaneTesting::bytesOfText("a folder")},
                        {"ScreenNotify/Libs/ScreenNotify.library", OrvaneTesting::bytesOfText("library")}}));

    StepImage image(TargetPlatform::pistorm);
    image.seedSystem();
    ASSERT_TRUE(image.runRow("disk-icons"));
    EXPECT_EQ(image.read("C/mecho"), "mecho program");
    EXPECT_EQ(image.read("Libs/screennotify.library"), "library");
    EXPECT_FALSE(image.has("System/CLICon"));
    EXPECT_EQ(image.linesStarting("==> WARN: CLICon binary not found in extracted archive").size(), 1u);
    EXPECT_EQ(image.linesStarting("==> mecho installed to C/mecho").size(), 1u);
    // Nothing pins these programs: the log names what was used.
    size_t digests = 0;
    for (const auto& line : image.logged.lines)
        digests += line.find("mecho.lha") != std::string::npos && line.find("SHA-256") != std::string::npos;
    EXPECT_EQ(digests, 1u);

    // A second run finds them all present and asks for nothing.
    const int before = secure.requestCount("/util/batch/mecho.lha");
    image.logged.lines.clear();
    ASSERT_TRUE(image.runRow("disk-icons"));
    EXPECT_EQ(secure.requestCount("/util/batch/mecho.lha"), before);
    EXPECT_EQ(image.linesStarting("==> mecho: already present in C/").size(), 1u);
}

TEST(StepsDiskIcons, AminetToolsAreNotTakenOverPlainHttp) {
    StepDownloads downloads;
    downloads.serve("/util/libs/ScreenNotify10.lha",
                    OrvaneTesting::lhaArchive({{"screennotify.library", {}}}));
    StepImage plain;
    plain.seedSystem();
    ASSERT_TRUE(plain.runRow("disk-icons"));
    EXPECT_EQ(downloads.requests("/util/libs/ScreenNotify10.lha"), 0);
    EXPECT_EQ(plain.linesStarting("==> WARN: screennotify.library download failed").size(), 1u);
    EXPECT_FALSE(plain.has("Libs/screennotify.library"));
}
