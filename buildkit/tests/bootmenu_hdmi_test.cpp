// The files that show the boot menu over HDMI: Picasso96 from the staged archive (folders in any
// letter case), the release VideoCore.card from a loopback release host, the assets' settings
// and tool types, and the AmigaOS libraries from the ADFs or a system on the menu.

#include "buildkit/steps/bootmenu/HdmiBootMenuFiles.hpp"

#include <gtest/gtest.h>

#include "BootMenuSystemTesting.hpp"
#include "InspectSystemImage.hpp"
#include "buildkit/inspect/VideoCoreReaders.hpp"
#include "buildkit/tests/Emu68TestSupport.hpp"
#include "buildkit/tests/NativeCoreTestSupport.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/Picasso96StandIns.hpp"
#include "testing/StandInArchives.hpp"

using namespace BuildKit;
using namespace NativeCoreTestSupport;
using DiskKit::Bytes;

namespace {

// Assets, staged Picasso96 archive, ADFs and a card with two systems on the menu.
struct HdmiSetup {
    OrvaneTesting::TempDir dir;
    BuildSettings settings;
    BootMenuPlan plan;
    fs::path image;
    // Differs in length and second argument from the 3.1 disk's copy (2500, 1), so an equal
    // comparison later proves which disk image the library was read from.
    Bytes icon32 = BootMenuSystemTesting::hunkFileOf(3000, 2);
    Bytes iffparse = BootMenuSystemTesting::hunkFileOf(2000, 5);

    explicit HdmiSetup(OrvaneTesting::Picasso96Layout layout = {}) {
        const fs::path assets = dir.path() / "assets";
        // The table sets the board type twice, in different case and with values that are not
        // wanted. The first test expects one BOARDTYPE=VideoCore and the untouched WIDTH=640 out
        // of these three lines.
        OrvaneTesting::writeText(assets / "AmigaFiles/System/Devs/Monitors/Videocore.info.txt",
                                 "boardtype=uaegfx\nWIDTH=640\nBoardType=Other\n");
        OrvaneTesting::writeText(assets / "AmigaFiles/System/Devs/Picasso96Settings", "FORM settings");
        settings.assetsRootPath = assets.string();
        // Names a file that does not exist, so the archive in the staging folder is used. A file
        // that does exist here comes before the staged one, as MissingPiecesAreNamed shows.
        settings.p96IcompArchivePath = (dir.path() / "missing.lha").string();
        fs::create_directories(dir.path() / "staging");
        OrvaneTesting::writeLha(dir.path() / "staging" / "picasso96.lha",
                                OrvaneTesting::picasso96Archive(layout));
        settings.packagesStagingDirPath = (dir.path() / "staging").string();
        const fs::path adfs = dir.path() / "adfs";
        fs::create_directories(adfs);
        // The older disk holds the library plain, the newer one compressed under a .Z name. The
        // expected result is the 3.2 copy unpacked, so both the choice of the newer disk and the
        // unpacking are covered.
        OrvaneTesting::makeAdf(adfs / "Workbench3.1.adf", "Workbench3.1",
                               {{"Libs/icon.library", BootMenuSystemTesting::hunkFileOf(2500, 1)}});
        OrvaneTesting::makeAdf(adfs / "Workbench3.2.adf", "Workbench3.2",
                               {{"Libs/icon.library.Z", OrvaneTesting::unixCompress(icon32)}});
        settings.adfDirPath = adfs.string();
        fs::create_directories(dir.path() / "card");
        // The first system's iffparse.library is 1024 letters x and not a hunk file. The search
        // has to pass over it and go on to the second system.
        image = InspectTesting::makeSystemImage(
            dir.path() / "card", {{{"Libs/iffparse.library", std::string(1024, 'x')}},
                                  {{"Libs/iffparse.library", BootMenuSystemTesting::textOfBytes(iffparse)}}});
        plan.entries = {BootMenuSystemTesting::entryOn("DH0", "First"),
                        BootMenuSystemTesting::entryOn("DH1", "Second")};
        // The folder must exist before the call. The tests then ask that it is still there but
        // empty, because is_empty throws for a folder that is gone.
        fs::create_directories(dir.path() / "stage");
    }
};

} // namespace

TEST(BootMenuHdmi, EightFilesInOrderFromEachSource) {
    Emu68TestSupport::ReleaseHost host;
    host.server.addFile(host.downloadPath("v1.1-alpha.2", "VideoCore.card"),
                        Emu68TestSupport::text(Emu68TestSupport::videoCoreCard("1.5")));
    OrvaneTesting::Picasso96Layout upper;
    // Upper-case folders in the archive, while the paths expected below keep their usual spelling:
    // lookup ignores case, and the menu's own names do not depend on the archive.
    upper.upperCaseFolders = true;
    HdmiSetup setup(upper);
    Logged logged;
    const auto files =
        NativeBuildCore::hdmiBootMenuFiles(setup.settings, setup.plan, setup.image, "v1.1-alpha.2", true,
                                           setup.dir.path() / "stage", logged.log());
    std::vector<std::string> paths;
    for (const auto& f : files)
        paths.push_back(f.path);
    EXPECT_EQ(paths,
              (std::vector<std::string>{"Libs/Picasso96/rtg.library", "Libs/Picasso96/emulation.library",
                                        "Devs/Monitors/VideoCore", "Devs/Monitors/VideoCore.info",
                                        "Libs/Picasso96/VideoCore.card", "Devs/Picasso96Settings",
                                        "Libs/icon.library", "Libs/iffparse.library"}));
    // Stops the test here if the count is wrong, since the checks below index up to files[7].
    ASSERT_EQ(files.size(), 8u);
    // The expected bytes are looked up in the archive's own member list by lower-case path ending,
    // because the member's folder is spelled in upper case in this layout.
    for (const auto& [path, bytes] : OrvaneTesting::picasso96Archive(upper))
        if (BootMenuSystemTesting::textOfBytes(bytes) != "" && path.size() >= 11 &&
            DiskKit::lowercasedText(path).ends_with("libs/picasso96/rtg.library"))
            EXPECT_EQ(files[0].data, bytes) << path;
    EXPECT_EQ(VideoCoreReaders::readToolTypes(files[3].data),
              (std::vector<std::string>{"BOARDTYPE=VideoCore", "WIDTH=640"}));
    EXPECT_EQ(files[4].data, Emu68TestSupport::videoCoreCard("1.5"));
    EXPECT_EQ(files[6].data, setup.icon32);
    EXPECT_EQ(files[7].data, setup.iffparse);
    EXPECT_TRUE(logged.has("==> [native-engine] Boot menu over HDMI: Picasso96 + VideoCore on BootMenu:"));
    EXPECT_TRUE(logged.has("==> Boot menu over HDMI: icon.library from Workbench3.2.adf"));
    EXPECT_TRUE(logged.has("==> Boot menu over HDMI: iffparse.library from Second"));
    // This line would mean that the staged archive was not found and that a download was tried in
    // its place.
    EXPECT_FALSE(logged.has("==> No P96 archive found — obtaining Aminet shareware (cache/Aminet)..."));
    EXPECT_TRUE(fs::is_empty(setup.dir.path() / "stage")) << "the work folder is removed";
}

// A Picasso96 member that does not come out as stored: the menu is still made from the rest, and
// the build's account names Picasso96 with the member, so the build does not end as complete.
TEST(BootMenuHdmi, AMemberNotUnpackedIsToldToTheAccount) {
    Emu68TestSupport::ReleaseHost host;
    host.server.addFile(host.downloadPath("v1.1-alpha.2", "VideoCore.card"),
                        Emu68TestSupport::text(Emu68TestSupport::videoCoreCard("1.5")));
    HdmiSetup setup;
    auto files = OrvaneTesting::picasso96Archive();
    // A member name that climbs two folders up. It is unpacked under its last part alone, and that
    // difference between stored and extracted name is what gets reported.
    files.emplace_back("../../escape.txt", OrvaneTesting::bytesOfText("outside"));
    // Replaces the archive that HdmiSetup staged under the same name, so it must come before the
    // call below.
    OrvaneTesting::writeFile(setup.dir.path() / "staging" / "picasso96.lha",
                             OrvaneTesting::lhaArchive(files));
    // HdmiSetup leaves the outcome unset. It is held by shared pointer, so what the call records
    // can be read here afterwards.
    setup.settings.outcome = std::make_shared<BuildOutcome>();
    Logged logged;
    EXPECT_EQ(NativeBuildCore::hdmiBootMenuFiles(setup.settings, setup.plan, setup.image, "v1.1-alpha.2",
                                                 true, setup.dir.path() / "stage", logged.log())
                  .size(),
              8u);
    const BuildOutcome::LeftOut member{
        "Picasso96",
        "../../escape.txt of picasso96.lha was extracted as 'escape.txt', not under its own name"};
    // The log line is put together from the same name and reason as the account entry, so a change
    // to one wording without the other fails here.
    EXPECT_TRUE(logged.has("    WARN: " + member.name + ": " + member.reason)) << logged.text();
    const auto account = setup.settings.outcome->account();
    EXPECT_EQ(account.leftOut, std::vector<BuildOutcome::LeftOut>{member});
    EXPECT_FALSE(account.complete());
}

TEST(BootMenuHdmi, MissingPiecesAreNamed) {
    OrvaneTesting::Picasso96Layout noEmulation;
    noEmulation.withEmulationLibrary = false;
    HdmiSetup setup(noEmulation);
    // Runs the call and returns the error's text. If nothing is thrown it returns "nothing
    // thrown", which then shows up as a plain mismatch in the caller's EXPECT_EQ.
    const auto failure = [&](const BuildSettings& settings) {
        Logged logged;
        try {
            // No release host is running in this test: both failures arise from the Picasso96
            // archive, so no card has to be fetched.
            NativeBuildCore::hdmiBootMenuFiles(settings, setup.plan, setup.image, std::nullopt, false,
                                               setup.dir.path() / "stage", logged.log());
        } catch (const NativeBuildEngineError& error) {
            EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
            return error.detail();
        }
        return std::string("nothing thrown");
    };
    EXPECT_EQ(failure(setup.settings),
              "The boot menu over HDMI needs emulation.library, which picasso96.lha does not have.");
    // The work folder has to go on the failing path too, not just after success.
    EXPECT_TRUE(fs::is_empty(setup.dir.path() / "stage"));

    // Works on a copy, so the staged archive stays configured. The message naming not-p96.lha
    // shows that an unusable archive at this path is reported and not replaced by the staged one.
    auto broken = setup.settings;
    OrvaneTesting::writeText(setup.dir.path() / "not-p96.lha", "no archive");
    broken.p96IcompArchivePath = (setup.dir.path() / "not-p96.lha").string();
    EXPECT_EQ(failure(broken),
              "The boot menu over HDMI needs Picasso96, but not-p96.lha has no Picasso96 folder.");
    EXPECT_TRUE(fs::is_empty(setup.dir.path() / "stage"));
}

TEST(BootMenuHdmi, PathsAndIconPieces) {
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeText(dir.path() / "LIBS" / "picasso96" / "RTG.Library", "x");
    // The result carries the spelling found on disk, not the one asked for, at each of the three
    // path levels.
    EXPECT_EQ(NativeBuildCore::resolveCaseInsensitive("Libs/Picasso96/rtg.library", dir.path()),
              dir.path() / "LIBS" / "picasso96" / "RTG.Library");
    // LIBS matches but nothing in it does: a partial match gives no path. An empty request, next,
    // gives the root folder itself.
    EXPECT_EQ(NativeBuildCore::resolveCaseInsensitive("Libs/none", dir.path()), std::nullopt);
    EXPECT_EQ(NativeBuildCore::resolveCaseInsensitive("", dir.path()), dir.path());
    // The source icon is valid and has a tool type of its own, so the absent table is the one
    // reason left for the error.
    OrvaneTesting::writeFile(dir.path() / "src.info", OrvaneTesting::toolTypeIcon({"BOARDTYPE=PicassoIV"}));
    try {
        NativeBuildCore::videoCoreMonitorIcon(dir.path() / "src.info", dir.path() / "no-assets", dir.path());
        // Without this the test would pass when nothing is thrown, because the check on the text
        // sits in the catch block.
        ADD_FAILURE() << "no tool-type table, no icon";
    } catch (const NativeBuildEngineError& error) {
        EXPECT_EQ(error.detail(),
                  "The boot menu over HDMI needs the VideoCore tool types from the Assets folder (" +
                      (dir.path() / "no-assets/AmigaFiles/System/Devs/Monitors/Videocore.info.txt").string() +
                      ").");
    }
}
