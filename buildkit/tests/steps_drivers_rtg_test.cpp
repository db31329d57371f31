// The RTG card rows of classic Amigas: a generic Picasso96 monitor installed under a card's name,
// and the Vampire's SAGA graphics ("vampiresaga-rtg") from Aminet's SAGADriver.lha.

#include <gtest/gtest.h>

#include "buildkit/steps/drivers/RTGCardMonitor.hpp"
#include "buildkit/steps/drivers/VampireSAGAStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/DriverStandIns.hpp"
#include "testing/NetworkStandIns.hpp"

using namespace BuildKit;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Used both to serve the archive and to count the requests for it; the two must be the same path,
// or the count says nothing about sharing.
const char* const sagaArchivePath = "/driver/other/SAGADriver.lha";

std::string rtgText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

DiskKit::Bytes sagaArchive(const std::vector<std::string>& settingsFiles, bool monitorIcon = true) {
    auto files = OrvaneTesting::sagaDriverArchive();
    for (auto& file : OrvaneTesting::sagaGraphicsFiles(settingsFiles, monitorIcon))
        files.push_back(std::move(file));
    return OrvaneTesting::lhaArchive(files);
}

// A classic build with the accelerator and graphics card of a Vampire already set. No network card
// is chosen, so a test for which the board generation matters has to set one itself before running
// the row.
struct SAGABuild {
    explicit SAGABuild(const std::string& machine = "A1200") : image(TargetPlatform::classic) {
        image.settings.classicMachine = machine;
        image.settings.classicAccelerator = "68080";
        image.settings.classicRTGCard = "VampireSAGA";
        image.settings.kickstartPath = "-";
    }
    StepImage image;
};

} // namespace

// Where the generic monitor comes from: the cache of the Picasso96 row, else the unpacked
// Picasso96 archive (its folders in any case), else the image's own Devs/Monitors; only what was
// found is installed and logged.
TEST(StepsDriversRTG, GenericMonitorUnderTheCardsName) {
    // cache, archive and image fill the three possible sources, in the order in which they are
    // tried. An empty map means that the source is absent, not that it is an empty folder.
    struct Case {
        std::string label;
        OrvaneTesting::FileMap cache, archive, image;
        std::string monitor, icon; // expected contents, empty: not written
    };
    const auto bytes = [](const char* text) { return OrvaneTesting::bytesOfText(text); };
    // The first case shows that the source counts before the name: the cache's Native is used
    // although the archive has a Picasso96, and Native goes before Generic. The second shows that
    // an icon must belong to the monitor chosen: Picasso96 has none in the cache, so neither
    // Native.info beside it nor the archive's Picasso96.info is taken. The third has its folders
    // in capitals at the top of the archive, next to an unrelated folder.
    for (const Case& c : std::vector<Case>{{"cache without Picasso96",
                                            {{"Native", bytes("native")},
                                             {"Native.info", bytes("native icon")},
                                             {"Generic", bytes("generic")}},
                                            {{"DEVS/Monitors/Picasso96", bytes("archive")}},
                                            {},
                                            "native",
                                            "native icon"},
                                           {"cache without icon",
                                            {{"Picasso96", bytes("p96")}, {"Native.info", bytes("x")}},
                                            {{"devs/monitors/Picasso96.info", bytes("archive icon")}},
                                            {},
                                            "p96",
                                            ""},
                                           {"archive in capitals",
                                            {},
                                            {{"Top/x", bytes("x")},
                                             {"DEVS/MONITORS/Altais", bytes("altais")},
                                             {"DEVS/MONITORS/Altais.info", bytes("altais icon")}},
                                            {},
                                            "altais",
                                            "altais icon"},
                                           {"image",
                                            {},
                                            {},
                                            {{"Devs/Monitors/Generic", bytes("generic")},
                                             {"Devs/Monitors/Generic.info", bytes("generic icon")}},
                                            "generic",
                                            "generic icon"},
                                           {"nowhere", {}, {}, {}, "", ""}}) {
        SCOPED_TRACE(c.label);
        StepImage image(TargetPlatform::classic);
        auto& context = image.context();
        // The context's path is set only when there are files for it; left unset, it makes the
        // search go on to the next source.
        if (!c.cache.empty()) {
            OrvaneTesting::writeTree(image.dir / "cache", c.cache);
            context.p96MonitorCacheDir = image.dir / "cache";
        }
        if (!c.archive.empty()) {
            OrvaneTesting::writeTree(image.dir / "p96", c.archive);
            context.p96ExtractRoot = image.dir / "p96";
        }
        for (const auto& [path, content] : c.image)
            image.put(path, rtgText(content));
        // Called directly rather than through a row, so nothing is downloaded and the log holds
        // only this function's lines. The first argument is both the installed file's name and the
        // prefix of the log lines.
        installP96Monitor("ZZ9000", context);
        // The expected log is built up along with the checks, monitor first and icon second, and
        // then compared as a whole. A stray line or the opposite order fails.
        std::vector<std::string> lines;
        if (c.monitor.empty()) {
            lines.push_back("==> WARN: ZZ9000: no P96 monitor binary for Devs/Monitors/ZZ9000");
            EXPECT_FALSE(image.has("Devs/Monitors")) << "no folder is made for nothing";
        } else {
            EXPECT_EQ(image.read("Devs/Monitors/ZZ9000"), c.monitor);
            lines.push_back("==> ZZ9000: installed Devs/Monitors/ZZ9000");
        }
        // Three outcomes are told apart: an icon is expected and logged, a monitor without an icon
        // must not leave a .info file, and with no monitor the check that the folder is missing
        // already covers the icon.
        if (!c.icon.empty()) {
            EXPECT_EQ(image.read("Devs/Monitors/ZZ9000.info"), c.icon);
            lines.push_back("==> ZZ9000: installed Devs/Monitors/ZZ9000.info");
        } else if (!c.monitor.empty()) {
            EXPECT_FALSE(image.has("Devs/Monitors/ZZ9000.info"));
        }
        EXPECT_EQ(image.logged.lines, lines);
        for (const auto& [path, content] : c.image)
            EXPECT_EQ(image.read(path), rtgText(content)) << "the generic files stay";
        EXPECT_TRUE(fs::is_empty(context.stageDir)) << "copies out of the image are removed";
    }

    // A second install under the same name must replace the first. The cached file changes between
    // the calls, so finding "second" proves that the existing monitor was overwritten rather than
    // kept.
    StepImage twice(TargetPlatform::classic);
    OrvaneTesting::writeTree(twice.dir / "cache", {{"Generic", OrvaneTesting::bytesOfText("first")}});
    twice.context().p96MonitorCacheDir = twice.dir / "cache";
    installP96Monitor("VA2000", twice.context());
    OrvaneTesting::writeText(twice.dir / "cache" / "Generic", "second");
    installP96Monitor("VA2000", twice.context());
    EXPECT_EQ(twice.read("Devs/Monitors/VA2000"), "second");
}

// The choice depends only on the settings and on which files exist, so it is tested as a plain
// function call without an image or an archive.
TEST(StepsDriversRTG, SAGASettingsFollowTheBoardGeneration) {
    // plain, v2 and v4 say which of Picasso96Settings, Picasso96Settings.V2 and
    // Picasso96Settings.V4 are present. kind is the expected choice, empty for none, and line the
    // message that goes with it, empty for silence.
    struct Case {
        std::string nic, machine;
        bool plain, v2, v4;
        std::string kind, line;
    };
    // This message is compared exactly as the function returns it; unlike the other messages in
    // the table, it has no "==> " in front.
    const std::string both = "Vampire SAGA: both .V2 and .V4 present; defaulting to V2 — select the "
                             "V4Net or V2ExpEth network card to name the board generation";
    // A plain file wins outright, even with a card that names the generation. With both variants
    // present the network card decides; without a card V2 is the default, and the wording then
    // depends on the machine: A2000 gets a short note, A1200 the longer hint. If only one variant
    // exists it is taken silently, even against the card: V4Net with just a V2 file gives V2.
    for (const Case& c : std::vector<Case>{{"V4Net", "A1200", true, true, true, "plain", ""},
                                           {"V4Net", "A1200", false, true, true, "V4",
                                            "==> Vampire SAGA: V4Net NIC selected → Picasso96Settings.V4"},
                                           {"V2ExpEth", "A500", false, true, true, "V2",
                                            "==> Vampire SAGA: V2ExpEth NIC selected → Picasso96Settings.V2"},
                                           {"V4Net", "A1200", false, true, false, "V2", ""},
                                           {"", "A2000", false, true, true, "V2",
                                            "==> Vampire SAGA: defaulting to Picasso96Settings.V2 for A2000"},
                                           {"", "A1200", false, true, true, "V2", both},
                                           {"", "A1200", false, false, true, "V4", ""},
                                           {"", "A2000", false, false, false, "", ""}}) {
        SCOPED_TRACE(c.nic + "/" + c.machine + "/" + c.kind);
        BuildSettings settings;
        // An empty name in the table leaves the optional setting unset, which is how a build
        // without a network card looks.
        if (!c.nic.empty())
            settings.classicNetworkCard = c.nic;
        settings.classicMachine = c.machine;
        const auto choice = VampireSAGAStep::chooseSettings(settings, c.plain, c.v2, c.v4);
        // No choice is turned into empty strings, so the last case, with no file present, can be
        // checked by the same two comparisons as the others.
        EXPECT_EQ(choice ? choice->kind : "", c.kind);
        EXPECT_EQ(choice ? choice->line : "", c.line);
    }
}

// A Vampire with SAGA graphics: the MMU payload goes, the driver, monitor, icon and the settings
// of a V4 come from the archive that the SD card row fetched already.
TEST(StepsDriversRTG, VampireSAGAInstallsFromTheSharedArchive) {
    StepDownloads downloads;
    // Both variants are offered and no plain file, so the network card set below has to decide
    // between them.
    downloads.serve(sagaArchivePath, sagaArchive({"Picasso96Settings.V2", "Picasso96Settings.V4"}));
    SAGABuild build;
    build.image.settings.classicNetworkCard = "V4Net";
    build.image.settings.vampireSDAutoMount = true;
    build.image.seedSystem();
    // Two files of the MMU payload, one in Libs and one in C; they account for the "2 item(s)" in
    // the log below.
    build.image.put("Libs/mmu.library", "mmu");
    build.image.put("C/MuForce", "mu");
    // The SD card row must run first, because it is the one that puts the archive into the cache.
    // Its log is then cleared so that the comparison below covers only the lines of the graphics
    // row.
    ASSERT_TRUE(build.image.runRow("vampire-sagasd"));
    build.image.logged.lines.clear();
    ASSERT_TRUE(build.image.runRow("vampiresaga-rtg"));
    // Counted over both rows: the one request was made by the SD card row.
    EXPECT_EQ(downloads.requests(sagaArchivePath), 1);
    // The checks below read the reopened image, so they see what was really written to it. at()
    // throws for a missing path and so fails the test, while count() is used where a file must be
    // absent.
    const auto tree = build.image.reopen();
    EXPECT_EQ(tree.at("Libs/Picasso96/vampiregfx.card"),
              rtgText(OrvaneTesting::hunkStub("vampiregfx.card 1.20")));
    EXPECT_EQ(tree.at("Devs/Monitors/vampiregfx"), rtgText(OrvaneTesting::hunkStub("VampireGFX 1.3")));
    EXPECT_EQ(tree.at("Devs/Monitors/vampiregfx.info"), rtgText(OrvaneTesting::typedIcon(3)));
    // The file loses its .V4 suffix when installed; its content still names the file it came from,
    // which proves that the V2 variant was not the one copied.
    EXPECT_EQ(tree.at("Devs/Picasso96Settings"), "P96 settings Picasso96Settings.V4");
    EXPECT_EQ(tree.count("Libs/mmu.library"), 0u);
    EXPECT_EQ(tree.count("C/MuForce"), 0u);
    // The order is part of the check: the payload is removed before the archive is obtained, and
    // the settings choice is logged just before the settings file is installed. The icon gets no
    // line of its own.
    EXPECT_EQ(
        build.image.linesStarting("==> "),
        (std::vector<std::string>{
            "==> Vampire SAGA: installing Apollo/SAGA RTG (hardware-validated on Icedrake)",
            "==> Vampire SAGA: removed MMULibs payload — Apollo 68080 is not a standard MMU target (2 "
            "item(s))",
            "==> Download: obtaining SAGADriver.lha (cache/127.0.0.1)", "==> cache: reusing SAGADriver.lha",
            "==> Vampire SAGA: installed Libs/Picasso96/vampiregfx.card",
            "==> Vampire SAGA: installed Devs/Monitors/vampiregfx",
            "==> Vampire SAGA: V4Net NIC selected → Picasso96Settings.V4",
            "==> Vampire SAGA: installed Devs/Picasso96Settings (from Picasso96Settings.V4)"}));
    EXPECT_TRUE(fs::is_empty(build.image.context().stageDir));
}

// Only a Vampire's SAGA card on a classic machine runs the row; an archive that is no archive, or
// lacks parts, costs warnings; one that cannot be had ends the build after the payload is gone.
TEST(StepsDriversRTG, VampireSAGAGateAndMissingPieces) {
    // The card's name must match exactly, so "vampiresaga" does not run the row, and the right
    // name does nothing on a target other than classic.
    for (const auto& [target, card, runs] : std::vector<std::tuple<TargetPlatform, std::string, bool>>{
             {TargetPlatform::classic, "VampireSAGA", true},
             {TargetPlatform::classic, "vampiresaga", false},
             {TargetPlatform::pistorm, "VampireSAGA", false},
             {TargetPlatform::emulator, "VampireSAGA", false}}) {
        StepImage image(target);
        image.settings.classicRTGCard = card;
        auto step = FullBuildSteps::makeVampireSAGAStep();
        EXPECT_EQ(step->shouldRun(image.context()), runs) << card;
        EXPECT_EQ(step->isApplicable(image.context()), runs) << card;
    }

    {
        // The block ends the life of this server and its build before the next StepDownloads is
        // made, so the good archive below is not mixed up with the broken one.
        StepDownloads downloads;
        // A web page in place of the archive: the download itself succeeds, and the fault only
        // shows when the file is unpacked.
        downloads.serve(sagaArchivePath, OrvaneTesting::bytesOfText("<html>not an archive</html>"));
        SAGABuild broken;
        broken.image.seedSystem();
        ASSERT_TRUE(broken.image.runRow("vampiresaga-rtg"));
        EXPECT_EQ(broken.image.linesStarting("==> WARN:"),
                  (std::vector<std::string>{"==> WARN: Failed to extract SAGADriver.lha"}));
        // Not even the target folder may be made when there is nothing to put into it.
        EXPECT_FALSE(broken.image.has("Libs/Picasso96"));
        EXPECT_TRUE(fs::is_empty(broken.image.context().stageDir));
    }

    StepDownloads other;
    // An archive with no settings file and no monitor icon. The row still installs the monitor,
    // and only the missing settings are worth a warning; the missing icon is passed over in
    // silence, as the exact list of warnings below shows.
    other.serve(sagaArchivePath, sagaArchive({}, false));
    SAGABuild bare;
    bare.image.seedSystem();
    ASSERT_TRUE(bare.image.runRow("vampiresaga-rtg"));
    EXPECT_TRUE(bare.image.has("Devs/Monitors/vampiregfx"));
    EXPECT_FALSE(bare.image.has("Devs/Monitors/vampiregfx.info"));
    EXPECT_FALSE(bare.image.has("Devs/Picasso96Settings"));
    EXPECT_EQ(bare.image.linesStarting("==> WARN:"),
              (std::vector<std::string>{
                  "==> WARN: Vampire SAGA: no Picasso96Settings file in SAGADriver package"}));

    SAGABuild offline;
    offline.image.settings.downloadPolicy = BuildDownloadPolicy{true, true};
    offline.image.seedSystem();
    auto& context = offline.image.context();
    // The build before this one left the archive in the cache, and a cached copy is reused without
    // a request. Unless it is removed, the row could find it there and the expected exception
    // would not come.
    fs::remove(other.cacheDir() / "SAGADriver.lha");
    EXPECT_THROW(offline.image.runRow("vampiresaga-rtg"), EngineDownloadError);
    EXPECT_EQ(offline.image.logged.lines.size(), 3u) << "first line, payload line, obtaining line";
    // The staging folder must be empty even when the row is left by an exception.
    EXPECT_TRUE(fs::is_empty(context.stageDir));
}
