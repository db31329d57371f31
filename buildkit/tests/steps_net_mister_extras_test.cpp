// The MiSTer extras: the shared Linux folder as SHARE: ("mister-share") and the mouse wheel
// ("mister-wheel"), each from its optional file of the MiSTer project, started from
// S:Startup-Sequence before EndCLI.

#include <gtest/gtest.h>

#include "buildkit/steps/network/MiSTerShareStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/NetworkStandIns.hpp"
#include "testing/PeerTool.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

std::string misterText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

struct MiSTerImage {
    MiSTerImage() {
        image.settings.emulatorProfile = EmulatorProfile::mister;
        image.settings.misterSharedFolderEnabled = true;
        image.settings.misterMouseWheelEnabled = true;
    }
    // The image's Latin-1 text as UTF-8.
    std::string text(const std::string& path) { return DiskKit::latin1ToUtf8(image.boot().readFile(path)); }
    // The build's ADF folder, as the engine sets it from the install media.
    fs::path adfFolder() {
        image.context().effectiveADFDir = image.dir / "adf";
        fs::create_directories(image.dir / "adf");
        return image.dir / "adf";
    }
    StepImage image;
};

// The startup sequence of the seeded system with one block before its EndCLI line.
std::string withBlockBeforeEndCLI(const std::string& name, const std::string& script,
                                  const std::string& version) {
    return "; Startup-Sequence\nSetPatch QUIET\nBindDrivers\nLoadWB\n; " + name + " - Orvane " + version +
           " - BEGIN\nFAILAT 30\nIF EXISTS SYS:S/" + script + "\n  Run >NIL: Execute SYS:S/" + script +
           "\nENDIF\nFAILAT 21\n; " + name + " - Orvane " + version + " - END\n\nEndCLI >NIL:\n";
}

const std::string shareDOSDriver = "/* MiSTer shared folder (accès Linux) */\n"
                                   "Device = dummy.device\n"
                                   "   Unit = 0\n"
                                   "   FileSystem = L:MiSTerFileSystem\n"
                                   "   Flags = 0\n"
                                   "   GlobVec = -1\n";

} // namespace

// Only a MiSTer build with the option on runs either row, and only such a build is warned, before
// it starts, that a row's file cannot be had.
TEST(StepsNetMiSTerExtras, RowsRunOnlyForAMiSTerWithTheirOptionOn) {
    StepDownloads downloads;
    struct Case {
        std::optional<EmulatorProfile> profile;
        bool share, wheel;
        bool shareRuns, wheelRuns;
    };
    for (const Case& c : {Case{EmulatorProfile::mister, true, false, true, false},
                          Case{EmulatorProfile::mister, false, true, false, true},
                          Case{EmulatorProfile::uae, true, true, false, false},
                          Case{std::nullopt, true, true, false, false}}) {
        StepImage image;
        image.settings.emulatorProfile = c.profile;
        image.settings.misterSharedFolderEnabled = c.share;
        image.settings.misterMouseWheelEnabled = c.wheel;
        image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        EXPECT_EQ(image.missingInputs("mister-share").size(), c.shareRuns ? 1u : 0u);
        EXPECT_EQ(image.missingInputs("mister-wheel").size(), c.wheelRuns ? 1u : 0u);
        EXPECT_EQ(image.runRow("mister-share"), c.shareRuns);
        EXPECT_EQ(image.runRow("mister-wheel"), c.wheelRuns);
    }
}

// A staged "mister_share.lha" on an image without a MountList: the filesystem, the device, the
// archive's MountList re-encoded with LF ends, the DOSDriver, the icon, the mount script and its
// start at boot; a second build adds no second block. Nothing is downloaded.
TEST(StepsNetMiSTerShare, AStagedArchiveMakesShareMountable) {
    StepDownloads downloads;
    MiSTerImage build;
    build.image.stagePackages(
        {{"mister_share.lha", OrvaneTesting::lhaArchive(OrvaneTesting::misterShareArchive())}});
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("mister-share"));
    ASSERT_TRUE(build.image.runRow("mister-share"));
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("mister-share")), 0);
    const auto version = build.image.context().scriptVersion;
    EXPECT_EQ(build.image.read("L/MiSTerFileSystem"),
              misterText(OrvaneTesting::hunkStub("MiSTerFileSystem 1.3")));
    EXPECT_EQ(build.image.read("Devs/dummy.device"), misterText(OrvaneTesting::hunkStub("dummy.device 1.0")));
    EXPECT_EQ(build.text("Devs/MountList"), OrvaneTesting::misterShareMountList());
    EXPECT_NE(build.image.read("Devs/MountList").find("acc\xE8s"), std::string::npos) << "stored as Latin-1";
    EXPECT_EQ(build.text("Devs/DOSDrivers/SHARE"), shareDOSDriver);
    EXPECT_EQ(build.image.read("S/MountMiSTerShare"), MiSTerShareStep::mountScript());
    EXPECT_TRUE(build.image.isScript("S/MountMiSTerShare"));
    EXPECT_EQ(build.image.read("S/Startup-Sequence"),
              withBlockBeforeEndCLI("MiSTerShare", "MountMiSTerShare", version));

    const fs::path icon = build.image.dir / "share.info";
    OrvaneTesting::writeText(icon, build.image.read("Storage/MiSTerShare/Disk.info"));
    EXPECT_EQ(DiskKit::IconPatcher::infoType(icon.string()) >> 8, 1) << "a disk icon";
    EXPECT_EQ(DiskKit::IconPatcher::iconPosition(icon.string()), std::make_pair(15, 220));
    EXPECT_TRUE(build.image.logged.has("==> MiSTer shared folder: staged SHARE: Disk.info @ 15,220"));
    EXPECT_TRUE(build.image.logged.has("==> MiSTer shared folder: installed SHARE: support"));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
    build.image.reopen();
}

// The image's own MountList: kept when it has a SHARE: entry (CR LF made LF), the archive's
// entry appended after one line break when not (a last line without LF ended by it), left alone
// with a warning when it cannot be read.
TEST(StepsNetMiSTerShare, TheImagesMountListIsMergedNeverLost) {
    const std::string archiveEntry = OrvaneTesting::misterShareMountList();
    struct Case {
        std::string name;
        std::optional<std::string> existing; // nothing: a drawer named MountList
        std::string expected;
    };
    for (const Case& c :
         {Case{"has SHARE:", "PIPE:\r\n   Handler = L:Queue-Handler\r\n#\r\n  share: Unit = 1\r\n",
               "PIPE:\n   Handler = L:Queue-Handler\n#\n  share: Unit = 1\n"},
          Case{"without SHARE:", "PIPE:\n   Handler = L:Queue-Handler\n#",
               "PIPE:\n   Handler = L:Queue-Handler\n#\n" + archiveEntry},
          Case{"unreadable", std::nullopt, ""}}) {
        SCOPED_TRACE(c.name);
        MiSTerImage build;
        build.image.stagePackages(
            {{"MiSTer_share.lha", OrvaneTesting::lhaArchive(OrvaneTesting::misterShareArchive())}});
        build.image.seedSystem();
        if (c.existing)
            build.image.put("Devs/MountList", *c.existing);
        else
            build.image.context().fs().makeDirectory(build.image.context().bootPart, "Devs/MountList/Keep");
        ASSERT_TRUE(build.image.runRow("mister-share"));
        if (c.existing) {
            EXPECT_EQ(build.text("Devs/MountList"), c.expected);
        } else {
            EXPECT_EQ(build.image.list("Devs/MountList"), std::vector<std::string>{"Keep"});
            EXPECT_TRUE(
                build.image.logged.has("==> WARN: MiSTer shared folder: Devs/MountList cannot be read; "
                                       "SHARE: is mounted from Devs/DOSDrivers/SHARE only"));
        }
        EXPECT_EQ(build.text("Devs/DOSDrivers/SHARE"), shareDOSDriver);
    }
    EXPECT_TRUE(MiSTerShareStep::mountListHasShareEntry("X:\n \t Share:\n"));
    EXPECT_FALSE(MiSTerShareStep::mountListHasShareEntry("SHARED:\n; SHARE:\n"));
    EXPECT_EQ(MiSTerShareStep::dosDriverText("\t# gone\n  SHARE:\nShare:\tUnit=2\n  Flags=0"),
              "Unit=2\n  Flags=0");
}

// Without a local archive the address of "mister-share" is fetched once and cached; offline with
// nothing cached, or with an archive that is none, a warning and the build goes on. With no
// address known the pre-flight warns instead of stopping.
TEST(StepsNetMiSTerShare, TheArchiveIsFetchedOrOnlyWarnedAbout) {
    StepDownloads downloads;
    {
        MiSTerImage offline;
        offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        offline.image.seedSystem();
        ASSERT_TRUE(offline.image.runRow("mister-share"));
        EXPECT_TRUE(offline.image.logged.has("==> MiSTer shared folder: downloading MiSTer_share.lha"));
        EXPECT_TRUE(offline.image.logged.has("==> WARN: MiSTer shared folder: MiSTer_share.lha unavailable"));
        EXPECT_FALSE(offline.image.has("S/MountMiSTerShare"));
        EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("mister-share")), 0);
        const auto missing = offline.image.missingInputs("mister-share");
        ASSERT_EQ(missing.size(), 1u);
        EXPECT_TRUE(missing[0].warnOnly);
    }
    downloads.serve(StepDownloads::endpointPath("mister-share"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::misterShareArchive()));
    for (int build = 0; build < 2; ++build) {
        MiSTerImage online;
        online.image.seedSystem();
        ASSERT_TRUE(online.image.runRow("mister-share"));
        EXPECT_TRUE(online.image.has("L/MiSTerFileSystem"));
    }
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("mister-share")), 1)
        << "the second build used the cache";

    downloads.setEndpoint("mister-share", "");
    MiSTerImage unset;
    unset.image.settings.downloadPolicy = BuildDownloadPolicy{false, false};
    const auto missing = unset.image.missingInputs("mister-share");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].warnOnly);
    EXPECT_NE(missing[0].what.find("\"mister-share\""), std::string::npos) << missing[0].what;

    struct Bad {
        std::string name;
        DiskKit::Bytes bytes;
        std::string warning;
    };
    for (const Bad& bad :
         {Bad{"page", OrvaneTesting::bytesOfText("<html>404</html>"),
              "==> WARN: MiSTer shared folder: failed to extract"},
          Bad{"hostile",
              OrvaneTesting::lhaArchive({{"../../L/MiSTerFileSystem", OrvaneTesting::hunkStub("x")}}),
              "==> WARN: MiSTer shared folder: archive missing expected files"},
          Bad{"no device",
              OrvaneTesting::lhaArchive({{"L/MiSTerFileSystem", OrvaneTesting::hunkStub("x")},
                                         {"Devs/MountList", OrvaneTesting::bytesOfText("SHARE:\n")}}),
              "==> WARN: MiSTer shared folder: archive missing expected files"}}) {
        SCOPED_TRACE(bad.name);
        MiSTerImage build;
        build.image.stagePackages({{"MiSTer_share.lha", bad.bytes}});
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("mister-share"));
        EXPECT_TRUE(build.image.logged.has(bad.warning));
        EXPECT_FALSE(build.image.has("L/MiSTerFileSystem"));
        EXPECT_FALSE(build.image.has("S/MountMiSTerShare"));
        EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
        EXPECT_FALSE(fs::exists(build.image.context().stageDir.parent_path() / "L"));
    }
}

// An image without a hard-disk icon or a startup sequence still gets SHARE:, with the icon warning.
TEST(StepsNetMiSTerShare, NoIconAndNoStartupSequenceStillInstall) {
    MiSTerImage build;
    build.image.stagePackages(
        {{"MiSTer_share.lha", OrvaneTesting::lhaArchive(OrvaneTesting::misterShareArchive())}});
    build.image.context();
    ASSERT_TRUE(build.image.runRow("mister-share"));
    EXPECT_TRUE(
        build.image.logged.has("==> WARN: MiSTer shared folder: could not stage SHARE: Disk.info template"));
    EXPECT_FALSE(build.image.has("Storage/MiSTerShare/Disk.info"));
    EXPECT_FALSE(build.image.has("S/Startup-Sequence"));
    EXPECT_TRUE(build.image.has("S/MountMiSTerShare"));
    EXPECT_TRUE(build.image.logged.has("==> MiSTer shared folder: installed SHARE: support"));
}

// The floppy in the ADF folder under its upper-case name, its programs stored in lower case: the
// copy in "c" wins over the older one in "storage"; SetAkiko comes along; the start script runs
// from the startup sequence, one block after two builds.
TEST(StepsNetMiSTerWheel, TheProgramsComeFromTheFloppy) {
    StepDownloads downloads;
    MiSTerImage build;
    OrvaneTesting::makeAdf(build.adfFolder() / "WheelDriverAkiko.ADF", "WheelDriver",
                           OrvaneTesting::wheelFloppyFiles());
    build.image.seedSystem();
    ASSERT_TRUE(build.image.runRow("mister-wheel"));
    ASSERT_TRUE(build.image.runRow("mister-wheel"));
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("mister-wheel")), 0);
    EXPECT_EQ(build.image.read("C/WheelDriver"), misterText(OrvaneTesting::hunkStub("WheelDriver 1.4")));
    EXPECT_EQ(build.image.read("C/FreeWheel"), misterText(OrvaneTesting::hunkStub("FreeWheel 2.2")));
    EXPECT_EQ(build.image.read("C/SetAkiko"), misterText(OrvaneTesting::hunkStub("SetAkiko 1.1")));
    EXPECT_EQ(build.image.read("S/StartMiSTerWheel"),
              "; Orvane: start MiSTer mouse wheel support\nFailAt 30\n"
              "IF EXISTS C:WheelDriver\n  Run >NIL: C:WheelDriver\nENDIF\n"
              "Wait 1\n"
              "IF EXISTS C:FreeWheel\n  Run >NIL: C:FreeWheel\nENDIF\n");
    EXPECT_TRUE(build.image.isScript("S/StartMiSTerWheel"));
    EXPECT_EQ(build.image.read("S/Startup-Sequence"),
              withBlockBeforeEndCLI("MiSTerWheel", "StartMiSTerWheel", build.image.context().scriptVersion));
    EXPECT_TRUE(
        build.image.logged.has("==> MiSTer wheel: installed WheelDriver + FreeWheel startup support"));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// Floppies that cannot serve and a floppy that cannot be had: a warning each, nothing written.
// A startup sequence with CR LF ends and no EndCLI gets the block at its end, joined with LF.
TEST(StepsNetMiSTerWheel, WhatTheFloppyLacksOnlyWarns) {
    StepDownloads downloads;
    {
        MiSTerImage offline;
        offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        offline.image.seedSystem();
        ASSERT_TRUE(offline.image.runRow("mister-wheel"));
        EXPECT_TRUE(offline.image.logged.has("==> MiSTer wheel: downloading WheelDriverAkiko.adf"));
        EXPECT_TRUE(offline.image.logged.has("==> WARN: MiSTer wheel: WheelDriverAkiko.adf unavailable"));
        EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("mister-wheel")), 0);
    }
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir / "short.adf", "not a floppy");
    fs::create_directories(dir / "folder.adf");
    OrvaneTesting::makeAdf(dir / "nofree.adf", "WheelDriver",
                           {{"c/wheeldriver", OrvaneTesting::hunkStub("WheelDriver 1.4")}});
    for (const auto& [name, warning] : std::vector<std::pair<std::string, std::string>>{
             {"short.adf", "==> WARN: MiSTer wheel: cannot read WheelDriverAkiko.adf"},
             {"folder.adf", "==> WARN: MiSTer wheel: cannot read WheelDriverAkiko.adf"},
             {"nofree.adf", "==> WARN: MiSTer wheel: WheelDriver or FreeWheel missing in ADF"}}) {
        SCOPED_TRACE(name);
        MiSTerImage build;
        fs::rename(dir / name, build.adfFolder() / "WheelDriverAkiko.adf");
        build.image.seedSystem();
        ASSERT_TRUE(build.image.runRow("mister-wheel"));
        EXPECT_TRUE(build.image.logged.has(warning));
        EXPECT_FALSE(build.image.has("C/WheelDriver"));
        EXPECT_FALSE(build.image.has("S/StartMiSTerWheel"));
        EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
    }

    const fs::path served = dir / "served.adf";
    OrvaneTesting::makeAdf(served, "WheelDriver", OrvaneTesting::wheelFloppyFiles());
    downloads.serve(StepDownloads::endpointPath("mister-wheel"), OrvaneTesting::readFile(served));
    MiSTerImage build;
    build.image.seedSystem();
    build.image.put("S/Startup-Sequence", "SetPatch QUIET\r\nLoadWB\r\n", 0x40);
    ASSERT_TRUE(build.image.runRow("mister-wheel"));
    const auto version = build.image.context().scriptVersion;
    EXPECT_EQ(build.image.read("S/Startup-Sequence"),
              "SetPatch QUIET\nLoadWB\n\n; MiSTerWheel - Orvane " + version +
                  " - BEGIN\nFAILAT 30\nIF EXISTS SYS:S/StartMiSTerWheel\n  Run >NIL: Execute "
                  "SYS:S/StartMiSTerWheel\n"
                  "ENDIF\nFAILAT 21\n; MiSTerWheel - Orvane " +
                  version + " - END\n");
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("mister-wheel")), 1);
}

// The stand-ins are what other tools read.
TEST(StepsNetPeer, MiSTerStandInsAreWhatLhasaAndUnadfList) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeLha(dir / "MiSTer_share.lha", OrvaneTesting::misterShareArchive());
    const auto listing =
        OrvaneTesting::runTool({"lhasa", "-t", (dir / "MiSTer_share.lha").string()}, "lhasa");
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("DEVS/MountList"), std::string::npos) << listing.out;
    OrvaneTesting::makeAdf(dir / "WheelDriverAkiko.adf", "WheelDriver", OrvaneTesting::wheelFloppyFiles());
    const auto floppy =
        OrvaneTesting::runTool({"unadf", "-lr", (dir / "WheelDriverAkiko.adf").string()}, "unadf");
    EXPECT_EQ(floppy.exitCode, 0) << floppy.err;
    EXPECT_NE(floppy.out.find("c/wheeldriver"), std::string::npos) << floppy.out;
    EXPECT_NE(floppy.out.find("storage/wheeldriver"), std::string::npos) << floppy.out;
}
