// The card makers' RTG rows: "zz9000-rtg" (the installer archive, or the BigMig core's guest disk)
// and "va2000-rtg" (drivers, the Rys MKII wheel program and its User-Startup block).

#include <gtest/gtest.h>

#include "buildkit/steps/BigMigGuestDisk.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Copies by range, so a stub's zero bytes survive and whole files can be compared as text.
std::string cardText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A classic machine with the given card and nothing else prepared: neither a monitor cache nor the
// wheel's overlay is there until a test adds it, and a row that misses one of them warns.
struct CardBuild {
    explicit CardBuild(const std::string& card) : image(TargetPlatform::classic) {
        image.settings.classicMachine = "A2000";
        image.settings.classicRTGCard = card;
        image.settings.screenModeIDHex = "40120000";
    }
    // A generic monitor as the Picasso96 row leaves it for the card rows.
    void monitorCache() {
        OrvaneTesting::writeTree(image.dir / "monitors", {{"Native", OrvaneTesting::bytesOfText("native")}});
        image.context().p96MonitorCacheDir = image.dir / "monitors";
    }
    StepImage image;
};

// Ends in a line feed because the row puts "FAILAT 21" straight after it; the expected script
// below contains this text unchanged.
const char* const rysOverlay = "IF EXISTS C:RysWheel\n  Run >NIL: C:RysWheel\nENDIF\n";

} // namespace

// Both gate methods of both rows are asked for each case, so a row cannot be offered under one set
// of settings and run under another.
TEST(StepsDriversCards, GatesOfTheCardRows) {
    // The card is optional because no card chosen is a state of its own, and the emulator cases
    // use it.
    struct Case {
        TargetPlatform target;
        std::optional<std::string> card;
        MiSTerCore core;
        std::string mode;
        bool zz9000, va2000;
    };
    // Card names count with regard to case, so "zz9000" and "va2000" start nothing. A classic card
    // needs no screen mode, but the BigMig core does: with "40120000" the ZZ9000 row runs, with an
    // empty mode it does not, and with the Minimig core it does not even with the mode.
    for (const Case& c : std::vector<Case>{
             {TargetPlatform::classic, "ZZ9000", MiSTerCore::minimig, "", true, false},
             {TargetPlatform::classic, "zz9000", MiSTerCore::minimig, "", false, false},
             {TargetPlatform::classic, std::nullopt, MiSTerCore::minimig, "", false, false},
             {TargetPlatform::classic, "VA2000", MiSTerCore::minimig, "", false, true},
             {TargetPlatform::classic, "va2000", MiSTerCore::minimig, "", false, false},
             {TargetPlatform::pistorm, "VA2000", MiSTerCore::minimig, "", false, false},
             {TargetPlatform::emulator, std::nullopt, MiSTerCore::bigmig, "40120000", true, false},
             {TargetPlatform::emulator, std::nullopt, MiSTerCore::bigmig, "", false, false},
             {TargetPlatform::emulator, std::nullopt, MiSTerCore::minimig, "40120000", false, false}}) {
        SCOPED_TRACE(c.card.value_or("(none)") + "/" + c.mode);
        StepImage image(c.target);
        image.settings.classicRTGCard = c.card;
        // The profile is set for the emulator cases alone. The core is set for all of them, and
        // Minimig in the classic and PiStorm cases is there just to fill the field.
        if (c.target == TargetPlatform::emulator)
            image.settings.emulatorProfile = EmulatorProfile::mister;
        image.settings.misterCore = c.core;
        image.settings.screenModeIDHex = c.mode;
        const auto zz9000 = FullBuildSteps::makeZZ9000Step();
        const auto va2000 = FullBuildSteps::makeVA2000Step();
        EXPECT_EQ(zz9000->shouldRun(image.context()), c.zz9000);
        EXPECT_EQ(zz9000->isApplicable(image.context()), c.zz9000);
        EXPECT_EQ(va2000->shouldRun(image.context()), c.va2000);
        EXPECT_EQ(va2000->isApplicable(image.context()), c.va2000);
    }
}

// Every item of the installer where it belongs, the two hinted ones only from their folders, the
// settings over the Picasso96 row's, and the card's monitor from the generic one.
TEST(StepsDriversCards, ZZ9000FromTheInstaller) {
    StepDownloads downloads;
    const auto archive = OrvaneTesting::lhaArchive(OrvaneTesting::zz9000Installer());
    downloads.serve(StepDownloads::endpointPath("zz9000-installer"), archive);
    CardBuild build("ZZ9000");
    build.image.seedSystem();
    build.image.put("Devs/Picasso96Settings", "from the Picasso96 row");
    // Has to come before the row runs, as the row takes its generic monitor from this folder.
    build.monitorCache();
    ASSERT_TRUE(build.image.runRow("zz9000-rtg"));
    const auto tree = build.image.reopen();
    // The stub's text names the file and its version, so equal bytes show that the right member
    // was copied and not just that some file has the right name.
    EXPECT_EQ(tree.at("Libs/Picasso96/ZZ9000.card"), cardText(OrvaneTesting::hunkStub("ZZ9000.card 1.13")));
    EXPECT_EQ(tree.at("Devs/Picasso96Settings"), "P96 settings ZZ9000");
    // The content of the cache's "Native" file under the card's name: the monitor is a renamed
    // copy and does not come from the installer.
    EXPECT_EQ(tree.at("Devs/Monitors/ZZ9000"), "native");
    EXPECT_EQ(tree.at("Devs/AudioModes/ZZ9000AX"), "FORM AHIM ZZ9000AX");
    // The interface file goes to Storage as a template and not into Devs.
    EXPECT_EQ(tree.at("Storage/NetInterfaces/ZZ9000Net"), "device=ZZ9000Net.device\n");
    EXPECT_EQ(tree.at("Programs/ZZTop.info"), cardText(OrvaneTesting::typedIcon(3)));
    // The whole list in its order, so a new, missing or moved item shows up here. The icon of
    // ZZTop is installed too, as checked above, but has no line of its own.
    EXPECT_EQ(
        build.image.linesStarting("==> ZZ9000:"),
        (std::vector<std::string>{
            "==> ZZ9000: installed Libs/Picasso96/ZZ9000.card",
            "==> ZZ9000: installed Devs/Picasso96Settings", "==> ZZ9000: installed Devs/Monitors/ZZ9000",
            "==> ZZ9000: installed Devs/AHI/ZZ9000AX.audio", "==> ZZ9000: installed Devs/AudioModes/ZZ9000AX",
            "==> ZZ9000: installed Libs/MHI/mhizz9000.library",
            "==> ZZ9000: installed Devs/Networks/ZZ9000Net.device",
            "==> ZZ9000: installed Storage/NetInterfaces/ZZ9000Net (Roadshow template)",
            "==> ZZ9000: installed Programs/ZZTop"}));
    // The row logs the hash of the archive it used. The expected one is worked out from the served
    // bytes, so the two can agree only if those bytes arrived whole.
    EXPECT_EQ(
        build.image.linesStarting("==> ZZ9000Installer.lha: SHA-256 " + OrvaneTesting::sha256Hex(archive))
            .size(),
        1u);
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// An archive of the card driver alone gives driver and monitor, and no line for the rest;
// ZZTop without its icon comes alone; no driver at all installs nothing.
TEST(StepsDriversCards, ZZ9000PartialArchives) {
    // The files of one archive and the paths the row should write from it. The paths are compared
    // as a list, so they must stand in the order in which the reopened tree is walked.
    struct Case {
        OrvaneTesting::FileMap files;
        std::vector<std::string> paths;
    };
    const auto card = OrvaneTesting::hunkStub("ZZ9000.card 1.13");
    // The driver is found as "ZZ9000.CARD" and as "zz9000.card", and both land as
    // Libs/Picasso96/ZZ9000.card. In the last case the monitor cache is filled as well, yet no
    // monitor is written because there is no driver for it.
    for (const Case& c : std::vector<Case>{
             {{{"x/ZZ9000.CARD", card}}, {"Devs/Monitors/ZZ9000", "Libs/Picasso96/ZZ9000.card"}},
             {{{"x/zz9000.card", card}, {"x/ZZTop", OrvaneTesting::hunkStub("ZZTop")}},
              {"Devs/Monitors/ZZ9000", "Libs/Picasso96/ZZ9000.card", "Programs/ZZTop"}},
             {{{"x/readme", OrvaneTesting::bytesOfText("x")}}, {}}}) {
        // Made anew for each case, since all three serve a different archive under the same path
        // and a shared cache could hand on the one before.
        StepDownloads downloads;
        downloads.serve(StepDownloads::endpointPath("zz9000-installer"), OrvaneTesting::lhaArchive(c.files));
        CardBuild build("ZZ9000");
        build.image.seedSystem();
        build.monitorCache();
        ASSERT_TRUE(build.image.runRow("zz9000-rtg"));
        std::vector<std::string> written;
        // Drawers are left out, and so is what the seeded system has elsewhere. A case that
        // expects a file outside these three places needs a wider filter.
        for (const auto& [path, content] : build.image.reopen())
            if (content != "<dir>" &&
                (path.starts_with("Libs/P") || path.starts_with("Devs/M") || path.starts_with("Programs/")))
                written.push_back(path);
        EXPECT_EQ(written, c.paths);
        if (c.paths.empty())
            EXPECT_EQ(build.image.linesStarting("==> WARN:"),
                      std::vector<std::string>{"==> WARN: ZZ9000.card not found in installer archive"});
    }
}

// The BigMig core's drivers from its pinned guest disk; no installer archive is fetched.
TEST(StepsDriversCards, ZZ9000OnBigMigFromTheGuestDisk) {
    StepDownloads downloads;
    OrvaneTesting::TempDir dir;
    // The disk is built as a file first, because its size and hash must be known before the
    // endpoint can be set.
    OrvaneTesting::writeBigMigGuestDisk(
        dir / "guest.hdf", {{"Libs/Picasso96/ZZ9000.card", OrvaneTesting::hunkStub("bigmig card")},
                            {"Devs/Picasso96Settings", OrvaneTesting::bytesOfText("bigmig settings")},
                            {"Devs/AHI/bigmigAHI.audio", OrvaneTesting::hunkStub("bigmig ahi")},
                            {"Devs/AudioModes/bigmigAHI", OrvaneTesting::bytesOfText("FORM AHIM BIGMIG")},
                            {"Libs/mhi/mhibigmig.library", OrvaneTesting::hunkStub("bigmig mhi")}});
    const auto disk = OrvaneTesting::readFile(dir / "guest.hdf");
    downloads.serve("/guest.hdf", disk);
    // The endpoint carries the exact size and SHA-256 of the disk. Both come from the bytes that
    // are served, so a change to the files above needs no change here.
    downloads.setEndpoint("bigmig-guest", downloads.url("/guest.hdf"), int64_t(disk.size()),
                          OrvaneTesting::sha256Hex(disk));
    StepImage image(TargetPlatform::emulator);
    image.settings.emulatorProfile = EmulatorProfile::mister;
    image.settings.misterCore = MiSTerCore::bigmig;
    image.settings.screenModeIDHex = "40120000";
    image.seedSystem();
    // This build has no monitor cache, so the row has to fall back on the monitor inside the
    // image; its text turns up again as Devs/Monitors/ZZ9000.
    image.put("Devs/Monitors/Picasso96", "p96 monitor");
    ASSERT_TRUE(image.runRow("zz9000-rtg"));
    // The guest disk spells the drawer "Libs/mhi", while the file is looked for here under
    // "Libs/MHI".
    EXPECT_EQ(image.read("Libs/MHI/mhibigmig.library"), cardText(OrvaneTesting::hunkStub("bigmig mhi")));
    EXPECT_EQ(image.read("Devs/Picasso96Settings"), "bigmig settings");
    EXPECT_EQ(image.read("Devs/Monitors/ZZ9000"), "p96 monitor");
    // As many lines as there are files on the guest disk.
    EXPECT_EQ(image.linesStarting("==> ZZ9000 (BigMig): installed ").size(), 5u);
    EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("zz9000-installer")), 0);
}

// The driver under either name, settings for the 64-bit modes first, the wheel program staged or
// fetched, and the RysMKII block at the end of User-Startup, once.
TEST(StepsDriversCards, VA2000DriversWheelAndBlock) {
    // "cards" is the comma-separated list of driver names put into the archive, "from" the one
    // that should be chosen, and "settingsText" the content that tells which settings file was
    // taken.
    struct Case {
        std::string cards;
        std::vector<std::string> settings;
        std::string from, settingsText;
    };
    // With both drivers there, VA2000.card goes before mntgfx.card, and the ".64" settings win
    // although they are listed second. With one of each, mntgfx.card and the settings file in
    // capitals are good enough and still land under the usual names.
    for (const Case& c : std::vector<Case>{
             {"VA2000.card,mntgfx.card",
              {"Picasso96Settings", "Picasso96Settings.64"},
              "VA2000.card",
              "P96 settings Picasso96Settings.64"},
             {"mntgfx.card", {"PICASSO96SETTINGS"}, "mntgfx.card", "P96 settings PICASSO96SETTINGS"}}) {
        SCOPED_TRACE(c.cards);
        StepDownloads downloads;
        downloads.serve(StepDownloads::endpointPath("va2000-drivers"),
                        OrvaneTesting::lhaArchive(OrvaneTesting::va2000Drivers(c.cards, c.settings)));
        downloads.serve(StepDownloads::endpointPath("ryswheel"),
                        OrvaneTesting::lhaArchive(OrvaneTesting::rysWheelInstaller()));
        CardBuild build("VA2000");
        OrvaneTesting::writeText(build.image.assets() / "AmigaFiles/System/S/User-Startup_RysMKII",
                                 rysOverlay);
        build.image.seedSystem();
        build.monitorCache();
        ASSERT_TRUE(build.image.runRow("va2000-rtg"));
        // The target is called VA2000.card in both cases, so its name says nothing about the
        // source. The stub's text does: the second case must find "mntgfx.card 1.9" there.
        const std::string card = c.from == "VA2000.card" ? "VA2000.card 1.9" : "mntgfx.card 1.9";
        EXPECT_EQ(build.image.read("Libs/Picasso96/VA2000.card"), cardText(OrvaneTesting::hunkStub(card)));
        EXPECT_EQ(build.image.read("Devs/Picasso96Settings"), c.settingsText);
        EXPECT_EQ(build.image.read("Devs/Monitors/VA2000"), "native");
        EXPECT_EQ(build.image.read("Programs/va2000cx"), cardText(OrvaneTesting::hunkStub("va2000cx 1.9")));
        EXPECT_EQ(build.image.read("C/RysWheel"), cardText(OrvaneTesting::hunkStub("RysWheel 0.14")));
        // The seeded script, a line feed, then the block: the fail limit goes up to 30 before the
        // overlay and to 21 after it, so a wheel program that returns 20 does not end the
        // start-up.
        const std::string& version = build.image.context().scriptVersion;
        const std::string expected = std::string(StepImage::userStartup) + "\n; RysMKII - Orvane " + version +
                                     " - BEGIN\nFAILAT 30\n" + rysOverlay + "FAILAT 21\n; RysMKII - Orvane " +
                                     version + " - END\n";
        EXPECT_EQ(build.image.read("S/User-Startup"), expected);
        EXPECT_EQ(
            build.image.linesStarting("==> VA2000:"),
            (std::vector<std::string>{
                "==> VA2000: installed Libs/Picasso96/VA2000.card (from " + c.from + ")",
                "==> VA2000: installed Devs/Picasso96Settings", "==> VA2000: installed Devs/Monitors/VA2000",
                "==> VA2000: installed Programs/va2000cx", "==> VA2000: installed C/RysWheel",
                "==> VA2000: injected RysMKII User-Startup overlay"}));
        // The same image again with its script already changed: the row must notice its own block
        // and leave the text as it is.
        ASSERT_TRUE(build.image.runRow("va2000-rtg"));
        EXPECT_EQ(build.image.read("S/User-Startup"), expected) << "no second block";
        EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
    }
}

// A staged wheel archive serves without a download; offline with only the drivers cached the
// wheel is left out with a warning and the block still goes in (a script made anew begins with an
// empty line); a User-Startup that cannot be read stays as it is.
TEST(StepsDriversCards, VA2000WheelStagedOrUnavailable) {
    // One server and one cache for all three builds below. The wheel archive is not served at all,
    // so an installed wheel can only have come from the staged packages.
    StepDownloads downloads;
    downloads.serve(StepDownloads::endpointPath("va2000-drivers"),
                    OrvaneTesting::lhaArchive(OrvaneTesting::va2000Drivers("VA2000.card", {})));
    {
        CardBuild staged("VA2000");
        // Both names look like a wheel installer, but the one with the higher number holds no
        // archive. That C/RysWheel is installed afterwards shows that the 0.14.2 file was the one
        // used.
        staged.image.stagePackages({{"RysWheel_Installer_v0.14.2.lha",
                                     OrvaneTesting::lhaArchive(OrvaneTesting::rysWheelInstaller())},
                                    {"RysWheel_Installer_v0.15.lha", OrvaneTesting::bytesOfText("other")}});
        staged.image.seedSystem(false);
        ASSERT_TRUE(staged.image.runRow("va2000-rtg"));
        EXPECT_TRUE(staged.image.has("C/RysWheel"));
        EXPECT_EQ(staged.image.linesStarting("==> VA2000: RysWheel found in staged packages").size(), 1u);
        EXPECT_EQ(downloads.requests(StepDownloads::endpointPath("ryswheel")), 0);
        EXPECT_EQ(staged.image.linesStarting("==> WARN: VA2000: User-Startup_RysMKII asset missing").size(),
                  1u);
        // Without the overlay there is no block to add, and so no empty script is made either.
        EXPECT_FALSE(staged.image.has("S/User-Startup"));
    }
    {
        // Depends on the build above, which fetched the drivers into the shared cache. Run without
        // it, this one would have no driver archive to work with.
        CardBuild offline("VA2000");
        offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
        OrvaneTesting::writeText(offline.image.assets() / "AmigaFiles/System/S/User-Startup_RysMKII",
                                 rysOverlay);
        offline.image.seedSystem(false);
        ASSERT_TRUE(offline.image.runRow("va2000-rtg"));
        EXPECT_FALSE(offline.image.has("C/RysWheel"));
        // No monitorCache() call and no monitor in the image, hence the first warning. The row
        // treats neither gap as a failure and still returns true.
        EXPECT_EQ(
            offline.image.linesStarting("==> WARN:"),
            (std::vector<std::string>{"==> WARN: VA2000: no P96 monitor binary for Devs/Monitors/VA2000",
                                      "==> WARN: VA2000: RysWheel unavailable; C:RysWheel not installed"}));
        EXPECT_TRUE(offline.image.read("S/User-Startup").starts_with("\n; RysMKII - Orvane "));
    }
    // The drivers come from the cache here too. The overlay is in place, so the script is the one
    // thing that keeps the block out.
    CardBuild unreadable("VA2000");
    OrvaneTesting::writeText(unreadable.image.assets() / "AmigaFiles/System/S/User-Startup_RysMKII",
                             rysOverlay);
    unreadable.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    unreadable.image.seedSystem(false);
    // A drawer under the script's name: the path is taken, but there is no text to read or add to.
    unreadable.image.context().fs().makeDirectory(unreadable.image.context().bootPart, "S/User-Startup");
    ASSERT_TRUE(unreadable.image.runRow("va2000-rtg"));
    // One warning and no "injected" line: the log must not report a block that was not written.
    EXPECT_EQ(unreadable.image.linesStarting("==> WARN: VA2000: S/User-Startup").size(), 1u);
    EXPECT_TRUE(unreadable.image.linesStarting("==> VA2000: injected").empty());
}
