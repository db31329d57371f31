// What a command-line build says at its end, run as the program with the assets it ships: the
// closing summary (installed, each part left out with its reason, each copied folder with its
// counts), the end line and the status that tells a build without some of what was chosen (3) from
// a complete one (0), and the progress of a long copy on a terminal and into a pipe. Stand-in
// AmigaOS 3.2 disks, offline, with what an earlier build left in the package and download caches.

#include <gtest/gtest.h>

#include <algorithm>

#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/HeadlessOrvane.hpp"
#include "Orvane/tests/support/SmallBootableBuild.hpp"
#include "buildkit/emu68/Emu68Release.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/PackageCache.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/StandInBuildInputs.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

struct OutcomeRun {
    int status = -1;
    std::string out, err;
};

bool outcomeHolds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines of the closing summary, without their indent.
std::vector<std::string> outcomeSummary(const std::string& out, const std::string& image) {
    std::vector<std::string> lines;
    const size_t at = out.find("Summary of " + image + ":\n");
    if (at == std::string::npos)
        return lines;
    size_t start = out.find('\n', at) + 1;
    while (start < out.size() && out.compare(start, 2, "  ") == 0) {
        const size_t end = out.find('\n', start);
        lines.push_back(out.substr(start + 2, end - start - 2));
        start = end + 1;
    }
    return lines;
}

// A user of this machine with stand-in 3.2 disks and the package cache in offline mode; builds run
// as the program does from a terminal without a desktop, nothing reaching past this machine.
struct OfflineUser {
    IsolatedUser user;
    const fs::path adfs = user.dir / "adf";

    // `withTools`: the download cache also holds the small tools every system's scripts call.
    explicit OfflineUser(bool withTools = true) {
        OrvaneTesting::writeStandInSet(adfs, StandInBuildInputs::installMedia());
        user.defaults->setBool("emu68.offlinePackageMode", true);
        // What an earlier online build left in the download cache: the Aminet LhA every system
        // with packages gets (its programs at the top, as Aminet has it) and the small tools every
        // system's scripts call.
        const fs::path cache = EngineDownloadCache::directory();
        OrvaneTesting::writeCachedBuildTools(cache, withTools);
        if (!withTools)
            return;
        OrvaneTesting::writeLha(cache / "fat95.lha", {{"fat95/L/fat95", OrvaneTesting::hunkStub("fat95")}});
        OrvaneTesting::writeLha(cache / "CFD133.lha",
                                {{"CFD/Devs/compactflash.device", OrvaneTesting::hunkStub("compactflash")}});
    }

    void cachePackage(const std::string& archive, const DiskKit::Bytes& bytes) {
        OrvaneTesting::writeFile(PackageCache::directory() / archive, bytes);
    }

    fs::path profile(const BuildConfiguration& c) {
        const fs::path file = user.dir / "profile.json";
        OrvaneTesting::writeText(file, BuildProfileFile("outcome", c, {}).encoded());
        return file;
    }

    // `Orvane --build-profile`; with `terminal`, under `script` on a pseudo-terminal of its own.
    OutcomeRun build(const BuildConfiguration& c, const fs::path& image, bool terminal = false) {
        EXPECT_TRUE(user.defaults->synchronize());
        std::vector<std::string> argv = OrvaneCoreTesting::headlessOrvane(
            {"--build-profile", profile(c).string(), "--output", image.string(), "--adf-dir", adfs.string()});
        if (terminal) {
            std::string command;
            for (const auto& arg : argv)
                command += (command.empty() ? "'" : " '") + arg + "'";
            argv = {"script", "-qefc", command, "/dev/null"};
        }
        // A whole bootable build beside seven others takes minutes.
        const auto result =
            OrvaneTesting::runTool(argv, terminal ? "bsdutils" : "orvane (build the Orvane target)", 1200);
        return {result.exitCode, result.out, result.err};
    }
};

// The Emu68 release of PiStorm cards as an earlier online build left it in the download cache:
// fetched by the product's own code from a loopback release host.
void outcomeCacheEmu68Release(const fs::path& dataHome) {
    Emu68TestSupport::ReleaseHost host;
    overrideApplicationSupportDirectory(dataHome);
    host.releaseDocuments("[]", R"({"tag_name": "v1.1"})");
    host.publishV11("v1.1", "1.1.0");
    BuildSettings settings = Emu68TestSupport::pistormSettings();
    settings.downloadPolicy = {true, false};
    const OrvaneTesting::TempDir work;
    fs::create_directories(work / "stage");
    std::string log;
    EXPECT_EQ(Emu68Boot::obtainReleaseBundle(settings, work / "stage", work.path(),
                                             [&log](const std::string& line) { log += line + "\n"; }),
              "v1.1")
        << log;
    // Its own VideoCore.card, which the card's RTG needs.
    OrvaneTesting::writeFile(EngineDownloadCache::directory() / "VideoCore-v1.1.card",
                             Emu68TestSupport::videoCoreCard("1.5"));
    overrideApplicationSupportDirectory(std::nullopt);
}

DiskKit::Bytes outcomeLha(const OrvaneTesting::FileMap& files) {
    return OrvaneTesting::lhaArchive(files);
}

} // namespace

// A user's package whose archive was cut short installs nothing: the summary names it by the name
// the user gave it and says why, with no path into a folder the build has removed; the end line is
// no plain "Build complete", and the status is 3.
TEST(CliOutcomePeer, AUserPackageCutShortIsLeftOutByItsNameWithStatusThree) {
    OfflineUser u;
    auto archive = outcomeLha({{"MyTool/MyTool", OrvaneTesting::hunkStub("MyTool 1.0")},
                               {"MyTool/ReadMe", OrvaneTesting::bytesOfText(std::string(4000, 'r'))}});
    archive.resize(archive.size() * 2 / 3);
    u.cachePackage("MyTool.lha", archive);
    saveCustomPackages(*u.user.defaults,
                       {CustomPackageDefinition::make("My Tool", "https://127.0.0.1:9/MyTool.lha")});
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.packages.selectedPackageIDs = {"user-mytool"};

    const OutcomeRun run = u.build(c, u.user.dir / "tool.hdf");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const auto summary = outcomeSummary(run.out, "tool.hdf");
    ASSERT_EQ(summary.size(), 2u) << run.out;
    EXPECT_EQ(summary[0], "Installed: mecho, screennotify.library, LhA");
    EXPECT_EQ(summary[1].rfind("Left out: My Tool — its archive could not be unpacked: ", 0), 0u)
        << summary[1];
    // The build named its staging copy while it ran; that folder is gone at the end, so the summary
    // names the archive by its file name.
    EXPECT_TRUE(outcomeHolds(run.out, "/Orvane-Packages-")) << run.out;
    EXPECT_TRUE(outcomeHolds(summary[1], " the archive 'MyTool.lha' is ")) << summary[1];
    EXPECT_FALSE(outcomeHolds(summary[1], "/Orvane-Packages-")) << summary[1];
    EXPECT_TRUE(outcomeHolds(run.out, "⚠️ Build complete without My Tool: tool.hdf [")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "✅ Build complete")) << run.out;
}

// A transfer folder with names the volume cannot hold: the summary counts the files that went and
// those that did not, with the reason, and the status is 3. Into a pipe the copy's progress is a
// line at each tenth; on a terminal it is one line that rewrites itself.
TEST(CliOutcomePeer, ATransferFolderThatLostFilesIsCountedAndItsCopyShowsProgress) {
    OfflineUser u;
    const fs::path transfer = u.user.dir / "transfer";
    for (int i = 0; i < 40; ++i)
        OrvaneTesting::writeText(transfer / ("file" + std::to_string(i) + ".txt"), std::string(20000, 'x'));
    for (int i = 0; i < 10; ++i)
        OrvaneTesting::writeText(transfer / ("a name far longer than the volume holds " + std::to_string(i)),
                                 "lost");
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.transfer.transferFolderURL = transfer;
    c.transfer.transferTargetPartitionName = "DH1";

    const OutcomeRun piped = u.build(c, u.user.dir / "transfer.hdf");
    EXPECT_EQ(piped.status, 3) << piped.out << piped.err;
    const auto summary = outcomeSummary(piped.out, "transfer.hdf");
    EXPECT_NE(
        std::find(summary.begin(), summary.end(),
                  "Transfer folder → DH1:Transfer/: 40 of 50 files copied (800 KB); 10 not copied: name "
                  "longer than 30 characters, the volume's limit: a name far longer than the volume holds 0, "
                  "a name far longer than the volume holds 1, a name far longer than the volume holds 2 and "
                  "7 more (10)"),
        summary.end())
        << piped.out;
    EXPECT_TRUE(
        outcomeHolds(piped.out, "⚠️ Build complete without Transfer folder (10 files): transfer.hdf ["))
        << piped.out;
    std::vector<std::string> progress;
    for (size_t at = piped.out.find("Copying Transfer folder: "); at != std::string::npos;
         at = piped.out.find("Copying Transfer folder: ", at + 1))
        progress.push_back(piped.out.substr(at, piped.out.find('\n', at) - at));
    ASSERT_GE(progress.size(), 2u) << piped.out;
    EXPECT_LE(progress.size(), 11u) << piped.out;
    EXPECT_EQ(progress.front(), "Copying Transfer folder: Zero KB of 800 KB, 0 of 50 files");
    EXPECT_EQ(progress.back(), "Copying Transfer folder: 800 KB of 800 KB, 40 of 50 files");
    EXPECT_FALSE(outcomeHolds(piped.out, "\r")) << "no terminal, no rewritten line";
    EXPECT_FALSE(outcomeHolds(piped.out, "[native-engine] progress:")) << piped.out;

    const OutcomeRun shown = u.build(c, u.user.dir / "transfer.hdf", true);
    EXPECT_EQ(shown.status, 3) << shown.out << shown.err;
    EXPECT_TRUE(
        outcomeHolds(shown.out, "\r\x1b[KCopying Transfer folder: 800 KB of 800 KB, 40 of 50 files\r\n"))
        << shown.out;
}

// An offline PiStorm card: each part the download cache lacks is named with the reason. What the
// user chose makes the status 3: Roadshow (the card's network, whose demo comes from Aminet), the
// network driver it runs on, and the clock set from the internet (its sntp comes from Aminet too).
// The tools the build adds of itself are named apart and are not said to be missing from the build.
// Picasso96, which the package rows cannot install but its own step does from the cached archive,
// is installed and not named as missing.
TEST(CliOutcomePeer, AnOfflinePiStormCardNamesWhatTheCacheLackedButNotPicasso96) {
    OfflineUser u(false);
    outcomeCacheEmu68Release(u.user.dir / "data");
    u.cachePackage("Picasso96.lha", outcomeLha(OrvaneTesting::picasso96Archive()));
    const fs::path kickstart = u.user.dir / "kick.rom";
    OrvaneTesting::writeFile(kickstart, OrvaneTesting::pseudoRandomBytes(524288, 32));
    BuildConfiguration c;
    c.build.mode = BuildMode::buildBootable;
    c.hardware.targetPlatform = TargetPlatform::pistorm;
    c.media.installMediaVersionChoice = InstallMediaVersionChoice::v32;
    c.media.kickstartURL = kickstart;
    c.partitions.totalImageGB = 4;
    c.partitions.amigaPartitions = {
        AmigaPartition::make("DH0", "Workbench", 512, AmigaFileSystem::ffs, true, 0, false),
        AmigaPartition::make("DH1", "Work", 0, AmigaFileSystem::ffs, false, 0, true)};

    const OutcomeRun run = u.build(c, u.user.dir / "card.img");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const std::string offline = " — the build is offline and it is not in the download cache";
    EXPECT_EQ(
        outcomeSummary(run.out, "card.img"),
        (std::vector<std::string>{"Installed: Picasso96 (Shareware), LhA", "Left out: genet.device" + offline,
                                  "Left out: Roadshow — its archive was not found",
                                  "Left out: the clock set from the internet" + offline,
                                  "Left out (added by the build): CLICon" + offline,
                                  "Left out (added by the build): mecho" + offline,
                                  "Left out (added by the build): screennotify.library" + offline,
                                  "Left out (added by the build): fat95" + offline,
                                  "Left out (added by the build): CFD133" + offline,
                                  "Left out (added by the build): Emu68-tools" + offline}))
        << run.out;
    EXPECT_TRUE(outcomeHolds(run.out, "⚠️ Build complete without genet.device, Roadshow, the clock set "
                                      "from the internet: card.img ["))
        << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "Picasso96.lha installed NOTHING")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "no receipt for picasso96")) << run.out;
    EXPECT_TRUE(outcomeHolds(run.out, "==> Picasso96 installed at build time (Picasso96.lha)\n")) << run.out;
}

// An offline build for an emulator with nothing chosen and the download cache without the small
// tools the build adds of itself: those are named apart with the reason, the build is complete
// and the status is 0. A staging path of the build is named nowhere in the summary. No package
// chosen is no reason to go without the LhA every system gets: it is on the image, as the archive
// in the cache holds it.
TEST(CliOutcomePeer, PartsTheBuildAddsOfItselfLeaveTheBuildComplete) {
    OfflineUser u(false);
    const BuildConfiguration c = AppCoreTestSupport::smallBootableUae();

    const OutcomeRun run = u.build(c, u.user.dir / "own.hdf");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string offline = " — the build is offline and it is not in the download cache";
    EXPECT_EQ(outcomeSummary(run.out, "own.hdf"),
              (std::vector<std::string>{"Installed: LhA", "Left out (added by the build): mecho" + offline,
                                        "Left out (added by the build): screennotify.library" + offline}))
        << run.out;
    const fs::path lha = u.user.dir / "lha-from-image";
    const auto extract =
        OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "fs", "extract", (u.user.dir / "own.hdf").string(),
                                "DH0", "C/lha", lha.string()},
                               "diskwright");
    ASSERT_EQ(extract.exitCode, 0) << extract.out << extract.err;
    EXPECT_EQ(OrvaneTesting::readFile(lha), OrvaneTesting::hunkStub("LhA 2.15 (68000)"));
    EXPECT_TRUE(outcomeHolds(run.out, "✅ Build complete: own.hdf [")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "Build complete without")) << run.out;
}

// An online emulator build with RTG whose Aminet cannot be reached: the package preparation cannot
// fetch Picasso96, and its own step installs it from the download cache, so the log never says the
// build goes on without it, the receipts step finds what that step installed, and the summary does
// not name it as left out.
TEST(CliOutcomePeer, PicassoNinetySixFromTheDownloadCacheIsNeverSaidToBeMissing) {
    OfflineUser u;
    u.user.defaults->setBool("emu68.offlinePackageMode", false);
    OrvaneTesting::writeFile(EngineDownloadCache::directory() / "Picasso96-shareware.lha",
                             outcomeLha(OrvaneTesting::picasso96Archive()));
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.hardware.emulatorEnableRTG = true;

    const OutcomeRun run = u.build(c, u.user.dir / "rtg.hdf");
    EXPECT_TRUE(outcomeHolds(run.out, "==> Picasso96 installed at build time (Picasso96-shareware.lha)\n"))
        << run.out << run.err;
    EXPECT_TRUE(outcomeHolds(run.out, "Packages: Picasso96 (Shareware) not prepared (")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "build will continue without Picasso96")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "no receipt for picasso96")) << run.out;
    const auto summary = outcomeSummary(run.out, "rtg.hdf");
    ASSERT_FALSE(summary.empty()) << run.out;
    EXPECT_TRUE(summary[0].starts_with("Installed: Picasso96 (Shareware)")) << summary[0];
    for (const auto& line : summary)
        EXPECT_FALSE(line.starts_with("Left out: Picasso96")) << line;
}

// RiVA on an A1200 without an accelerator: the machine cannot run it, so the summary names it with
// that reason while the mpega.library it brought in is installed, and the status is 3. With a 68040
// RiVA goes on, and when the mpega.library it needs is not to be had, the summary names RiVA, the
// package chosen, for it, not the library alone.
TEST(CliOutcomePeer, APackageTheMachineCannotUseOrWithoutWhatItNeedsIsNamedAsChosen) {
    OfflineUser u;
    u.cachePackage("RiVA-0.54.lha", outcomeLha({{"RiVA/RiVA", OrvaneTesting::hunkStub("RiVA 0.54")}}));
    u.cachePackage("mpega_library.lha",
                   outcomeLha({{"mpega/libs/mpega020.library", OrvaneTesting::hunkStub("mpega 020")},
                               {"mpega/libs/mpega040FPU.library", OrvaneTesting::hunkStub("mpega 040")}}));
    // The user's own package list, with a row for RiVA's program.
    OrvaneTesting::writeText(
        MainViewModel::inputFilesFolder() / "ListofPackagestoInstall.CSV",
        "Source;PackageName;FileDownloadName;FilesToInstall;DriveToInstall;LocationToInstall;"
        "NewFileName;CopyRecursive;ScriptBeingModified;ModifyScript;ScriptPathToChanges\n"
        "Web;LhA;lha_68k.lha;lha_68k;SYS;C;lha;;;;\n"
        "Web;RiVA;RiVA-0.54.lha;RiVA/RiVA;SYS;Programs/RiVA;;;;;\n");
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicMachine = ClassicMachine::a1200;
    c.hardware.classicAccelerator = ClassicAccelerator::none;
    c.packages.selectedPackageIDs = {"riva"};

    const OutcomeRun a1200 = u.build(c, u.user.dir / "a1200.hdf");
    EXPECT_EQ(a1200.status, 3) << a1200.out << a1200.err;
    EXPECT_EQ(
        outcomeSummary(a1200.out, "a1200.hdf"),
        (std::vector<std::string>{"Installed: mpega.library, mecho, screennotify.library, fat95, CFD133, LhA",
                                  "Left out: RiVA — it needs a 68040, 68060 or 68080, which the A1200 "
                                  "without an accelerator does not have"}))
        << a1200.out;
    EXPECT_TRUE(outcomeHolds(a1200.out, "⚠️ Build complete without RiVA: a1200.hdf [")) << a1200.out;

    c.hardware.classicAccelerator = ClassicAccelerator::mc68040;
    std::filesystem::remove(PackageCache::directory() / "mpega_library.lha");
    const OutcomeRun with040 = u.build(c, u.user.dir / "a1200-040.hdf");
    EXPECT_EQ(with040.status, 3) << with040.out << with040.err;
    EXPECT_EQ(
        outcomeSummary(with040.out, "a1200-040.hdf"),
        (std::vector<std::string>{"Installed: mecho, screennotify.library, fat95, CFD133, LhA",
                                  "Left out: RiVA — it needs mpega.library, which was left out: the build "
                                  "is offline and it is not in the package cache"}))
        << with040.out;
    EXPECT_TRUE(outcomeHolds(with040.out, "⚠️ Build complete without RiVA: a1200-040.hdf ["))
        << with040.out;
}

// An install disk that opens but loses an entry as it is unpacked is named by its file name with
// what it lost, and the status is 3. (One that does not open at all is refused before the image.)
TEST(CliOutcomePeer, AnInstallDiskThatDoesNotUnpackIsLeftOutByItsName) {
    OfflineUser u;
    OrvaneTesting::damageAdfEntry(u.adfs / "MMULibs.adf", "Libs/mmu.library");
    const BuildConfiguration c = AppCoreTestSupport::smallBootableUae();

    const OutcomeRun run = u.build(c, u.user.dir / "disks.hdf");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const auto summary = outcomeSummary(run.out, "disks.hdf");
    const std::string disk = "Left out: MMULibs.adf — 1 of its entries could not be unpacked: ";
    EXPECT_TRUE(std::any_of(summary.begin(), summary.end(),
                            [&](const std::string& line) { return line.starts_with(disk); }))
        << disk << "\n"
        << run.out;
    EXPECT_TRUE(outcomeHolds(run.out, "⚠️ Build complete without MMULibs.adf: disks.hdf [")) << run.out;
}

// A Workbench disk of AmigaOS 3.1 beside the 3.2 set is not unpacked over it, and the build says
// so by the disk's file name and both releases: left unnamed, the build would end as complete.
TEST(CliOutcomePeer, ADiskOfAnotherReleaseIsLeftOutByItsNameAndRelease) {
    OfflineUser u;
    OrvaneTesting::makeAdf(u.adfs / "Workbench3.1.adf", "Workbench3.1",
                           {{"C/Dir", OrvaneTesting::bytesOfText("dir of 3.1")}});
    const BuildConfiguration c = AppCoreTestSupport::smallBootableUae();

    const OutcomeRun run = u.build(c, u.user.dir / "release.hdf");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const auto summary = outcomeSummary(run.out, "release.hdf");
    EXPECT_NE(std::find(summary.begin(), summary.end(),
                        "Left out: Workbench3.1.adf — another release (3.1) than the one being built (3.2)"),
              summary.end())
        << run.out;
    EXPECT_TRUE(outcomeHolds(run.out, "⚠️ Build complete without Workbench3.1.adf: release.hdf ["))
        << run.out;
}

// A WHDLoad collection with an archive cut short and a game drawer holding a name the volume cannot
// hold: each is named with what went wrong, the log never says all of them were installed, and the
// status is 3.
TEST(CliOutcomePeer, WHDLoadGamesThatFailAreNamedEachAndNeverCalledInstalled) {
    OfflineUser u;
    const fs::path games = u.user.dir / "whd";
    OrvaneTesting::writeFile(games / "Good.lha",
                             outcomeLha({{"Good/Good.slave", OrvaneTesting::hunkStub("good slave")}}));
    auto broken = outcomeLha({{"Broken/Broken.slave", OrvaneTesting::hunkStub("broken slave")},
                              {"Broken/Data", OrvaneTesting::bytesOfText(std::string(6000, 'd'))}});
    broken.resize(broken.size() / 2);
    OrvaneTesting::writeFile(games / "Broken.lha", broken);
    OrvaneTesting::writeFile(games / "Lemmings" / "Lemmings.slave", OrvaneTesting::hunkStub("lemmings"));
    OrvaneTesting::writeText(games / "Lemmings" / "bad:name.txt", "no colon on an Amiga volume");
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.transfer.whdGamesFolderURL = games;
    c.transfer.whdGamesTargetPartitionName = "DH1";

    const OutcomeRun run = u.build(c, u.user.dir / "whd.hdf");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const auto summary = outcomeSummary(run.out, "whd.hdf");
    const auto starts = [&](const std::string& start) {
        return std::any_of(summary.begin(), summary.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    };
    EXPECT_TRUE(starts("Left out: Broken.lha — it could not be installed: ")) << run.out;
    EXPECT_TRUE(starts("Left out: Lemmings/ — 1 of its files was not copied")) << run.out;
    EXPECT_FALSE(starts("Left out: Good.lha")) << run.out;
    EXPECT_TRUE(starts("WHDLoad games → DH1:WHDGames/: ")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "3/3 installed")) << run.out;
    EXPECT_FALSE(outcomeHolds(run.out, "✅ Build complete")) << run.out;
}

// A ScummVM game whose download fails is left out by its name while ScummVM itself is installed,
// and the status is 3.
TEST(CliOutcomePeer, AScummVMGameThatDidNotArriveIsLeftOutByItsName) {
    OfflineUser u;
    u.cachePackage("ScummVM_RTG_060.lha",
                   outcomeLha({{"ScummVM/scummvm", OrvaneTesting::hunkStub("ScummVM 2.5.1")},
                               {"ScummVM/scummvm.ini", OrvaneTesting::bytesOfText("[scummvm]\n")},
                               {"ScummVM/scummmodern/theme.ini", OrvaneTesting::bytesOfText("theme")}}));
    BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
    c.packages.selectedPackageIDs = {"scummvm", "bass"};

    const OutcomeRun run = u.build(c, u.user.dir / "scummvm.hdf");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    const auto summary = outcomeSummary(run.out, "scummvm.hdf");
    ASSERT_FALSE(summary.empty()) << run.out;
    EXPECT_TRUE(outcomeHolds(summary[0], "ScummVM 2.5.1 RTG")) << run.out;
    EXPECT_TRUE(std::any_of(summary.begin(), summary.end(), [](const std::string& line) {
        return line.starts_with("Left out: Beneath a Steel Sky — ");
    })) << run.out;
    EXPECT_TRUE(outcomeHolds(run.out, "⚠️ Build complete without Beneath a Steel Sky")) << run.out;
}

// A part the user chose whose archive is damaged, on an A1200: the step that would install it
// names it under "Left out" with the reason, and the status is 3, not a complete build with a
// warning in the log alone.
TEST(CliOutcomePeer, AChosenPartWhoseArchiveIsDamagedIsLeftOutByItsName) {
    struct Case {
        const char* what;
        void (*choose)(BuildConfiguration&, const fs::path& damaged, const fs::path& home);
        // Where the damaged archive lies: in the download cache (its name there), else the user's own.
        const char* cached;
        const char* leftOut;
    };
    const std::vector<Case> cases{
        {"A314 from the download cache",
         [](BuildConfiguration& c, const fs::path&, const fs::path& home) {
             // The A314's network path needs Roadshow: the user's own, whole.
             c.hardware.classicNetworkCard = ClassicNetworkCard::a314;
             c.network.networkStack = NetworkStack::roadshowFull;
             c.network.roadshowFullURL = home / "Roadshow-1.15.lha";
             OrvaneTesting::writeLha(*c.network.roadshowFullURL,
                                     {{"Roadshow/Workbench/Libs/bsdsocket.library",
                                       OrvaneTesting::hunkStub("bsdsocket.library 4.364")}});
         },
         "a314-amiga-v1.2.3.zip", "Left out: A314 — its bundle could not be unpacked"},
        {"the user's own Roadshow",
         [](BuildConfiguration& c, const fs::path& damaged, const fs::path&) {
             c.network.networkStack = NetworkStack::roadshowFull;
             c.network.roadshowFullURL = damaged;
         },
         nullptr, "Left out: Roadshow — its archive could not be unpacked"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        OfflineUser u;
        const fs::path damaged =
            one.cached ? EngineDownloadCache::directory() / one.cached : u.user.dir / "Roadshow-1.15.lha";
        // The start of an archive of its kind, then nothing an unpacker can read.
        const std::string head =
            damaged.extension() == ".zip" ? std::string("PK\x03\x04", 4) : std::string("\x20\x00-lh5-", 7);
        OrvaneTesting::writeFile(damaged, OrvaneTesting::bytesOfText(head + std::string(300, '\x7f')));
        BuildConfiguration c = AppCoreTestSupport::smallBootableUae();
        c.hardware.targetPlatform = TargetPlatform::classic;
        c.hardware.classicMachine = ClassicMachine::a1200;
        c.hardware.classicAccelerator = ClassicAccelerator::none;
        one.choose(c, damaged, u.user.dir.path());

        const OutcomeRun run = u.build(c, u.user.dir / "part.hdf");
        EXPECT_EQ(run.status, 3) << run.out << run.err;
        const auto summary = outcomeSummary(run.out, "part.hdf");
        EXPECT_NE(std::find(summary.begin(), summary.end(), one.leftOut), summary.end()) << run.out;
        EXPECT_FALSE(outcomeHolds(run.out, "✅ Build complete")) << run.out;
    }
}
