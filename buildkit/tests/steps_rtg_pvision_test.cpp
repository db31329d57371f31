// The "pvision-rtg" row: the driver archive (staged, in the assets, or from Aminet), the card
// driver found in any case, the settings made for the card from the archive, the seed or the
// generic template, and a generic monitor installed under the card's name with its board.

#include <gtest/gtest.h>

#include <sstream>

#include "buildkit/steps/graphics/PVisionStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/Picasso96StandIns.hpp"

using namespace BuildKit;
using OrvaneTesting::Picasso96Layout;
using OrvaneTesting::Picasso96Mode;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Zero bytes are kept, because the range constructor does not stop at a terminator. Settings files
// and drivers are binary, while the tree of a reopened image gives contents that compare with
// strings, so both sides can be checked whole.
std::string pvText(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The export goes to a path, so the tool types pass through pv-tt.txt in the scratch folder and
// come back one per line, in file order. An empty export gives an empty list. The scratch name
// must not begin with "pvision-tt-", the prefix that IconToolTypeReplacedOrAdded counts as
// leftovers in the same folder.
std::vector<std::string> pvToolTypes(const fs::path& icon, const fs::path& scratch) {
    DiskKit::IconPatcher::exportToolTypes(icon.string(), (scratch / "pv-tt.txt").string());
    std::vector<std::string> lines;
    std::istringstream in(pvText(OrvaneTesting::readFile(scratch / "pv-tt.txt")));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A classic A1200 with the P-Vision card whose Picasso96 came from a staged archive.
struct PVisionBuild {
    // A default build passes the step's machine check, since A1200 is one of the two machines it
    // accepts. Tests that need another machine pass its name or overwrite classicMachine before
    // the row runs, because the row reads the settings when it starts.
    explicit PVisionBuild(const std::string& machine = "A1200") : image(TargetPlatform::classic) {
        image.settings.classicMachine = machine;
        image.settings.classicRTGCard = "PVision";
        image.settings.screenModeIDHex = "500A1303";
    }
    StepImage image;
};

} // namespace

// The board becomes "pVision", names of VideoCore modes "pVision:" (zero-filled); other names, the
// rest of the file, and chunks that are not whole stay as they are.
TEST(StepsRTGPVision, SettingsPatchRenamesBoardAndVideoCoreModes) {
    OrvaneTesting::TempDir dir;
    // The third name fills its field: "VideoCore:" is 10 characters and "1920x1080@60" is 12, so
    // no terminator follows. The new prefix is 8 characters, which leaves 20 and two bytes to
    // clear. The custom name stands between renamed ones to show that the scan goes on after a
    // name it leaves alone.
    const auto original = OrvaneTesting::picasso96Settings(
        "VideoCore", {{0x50021000, 1280, 720, "VideoCore:1280x720"},
                      {0x50011000, 1024, 768, "Custom 1024"},
                      {0x50031000, 1920, 1080, "VideoCore:1920x1080@60"}, // 22 bytes, no zero byte
                      {0x50001000, 640, 480, "VideoCore:640x480"}});
    const fs::path file = dir / "settings";
    OrvaneTesting::writeFile(file, original);
    PVisionStep::patchSettingsForPVision(file);
    const auto expected =
        OrvaneTesting::picasso96Settings("pVision", {{0x50021000, 1280, 720, "pVision:1280x720"},
                                                     {0x50011000, 1024, 768, "Custom 1024"},
                                                     {0x50031000, 1920, 1080, "pVision:1920x1080@60"},
                                                     {0x50001000, 640, 480, "pVision:640x480"}});
    // Whole files are compared, so a change in length, a stray byte left after a shortened name,
    // or a touched identifier or size would fail here as well as a wrong name.
    EXPECT_EQ(OrvaneTesting::readFile(file), expected);

    // The last record cut 40 bytes after its ID: it and what follows stay; BDNM with only 39 bytes
    // left is not named; a file of 15 bytes is written back as it was.
    auto cut =
        OrvaneTesting::picasso96Settings("VideoCore", {{1, 1, 1, "VideoCore:a"}, {2, 2, 2, "VideoCore:b"}});
    cut.resize(cut.size() - 8);
    OrvaneTesting::writeFile(file, cut);
    PVisionStep::patchSettingsForPVision(file);
    // The expected file is built whole and then shortened by the same 8 bytes. The board and the
    // first mode are still renamed, so a damaged tail does not undo or prevent the patches before
    // it.
    auto cutExpected =
        OrvaneTesting::picasso96Settings("pVision", {{1, 1, 1, "pVision:a"}, {2, 2, 2, "VideoCore:b"}});
    cutExpected.resize(cutExpected.size() - 8);
    EXPECT_EQ(OrvaneTesting::readFile(file), cutExpected);
    // One filler byte, the 4-byte ID and 35 more bytes make 40 in total, but only 39 counted from
    // the ID. This is one short of the 40 that a whole board chunk takes, and the leading 'x'
    // keeps the ID away from offset 0.
    DiskKit::Bytes shortBoard{'x', 'B', 'D', 'N', 'M'};
    shortBoard.resize(5 + 35, 'v');
    for (const auto& bytes : {shortBoard, DiskKit::Bytes(15, 'R')}) {
        OrvaneTesting::writeFile(file, bytes);
        PVisionStep::patchSettingsForPVision(file);
        EXPECT_EQ(OrvaneTesting::readFile(file), bytes);
    }
    PVisionStep::patchSettingsForPVision(dir / "missing"); // nothing to read: nothing happens
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(StepsRTGPVision, IconToolTypeReplacedOrAdded) {
    OrvaneTesting::TempDir dir;
    struct Case {
        std::optional<std::vector<std::string>> toolTypes;
        std::vector<std::string> expected;
    };
    // The key is matched without regard to case, and the first match is rewritten where it stands,
    // in the spelling the caller passed; a second one stays. With no match, or no tool types at
    // all, the entry goes to the end. The 0xE9 bytes are not valid UTF-8 here and must come
    // through unchanged.
    const std::vector<Case> cases = {
        {std::vector<std::string>{"SETTINGS=x", "boardtype=VideoCore", "BOARDTYPE=second"},
         {"SETTINGS=x", "BOARDTYPE=pVision", "BOARDTYPE=second"}},
        {std::nullopt, {"BOARDTYPE=pVision"}},
        {std::vector<std::string>{"MODE=\xE9t\xE9"}, {"MODE=\xE9t\xE9", "BOARDTYPE=pVision"}},
    };
    for (const auto& c : cases) {
        OrvaneTesting::IconSpec spec;
        spec.toolTypes = c.toolTypes;
        OrvaneTesting::writeFile(dir / "monitor.info", OrvaneTesting::buildIcon(spec));
        // The scratch folder is the one that holds the icon, so the directory scan at the end of
        // the test sees whatever the call leaves behind.
        ASSERT_TRUE(PVisionStep::setIconToolType(dir / "monitor.info", "BOARDTYPE", "pVision", dir.path()));
        EXPECT_EQ(pvToolTypes(dir / "monitor.info", dir.path()), c.expected);
    }
    // A file that cannot be read as an icon gives false. This runs before the leftovers are
    // counted, so the failing path has to clean up too.
    OrvaneTesting::writeText(dir / "broken.info", "not an icon");
    EXPECT_FALSE(PVisionStep::setIconToolType(dir / "broken.info", "BOARDTYPE", "pVision", dir.path()));
    size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        leftovers += entry.path().filename().string().starts_with("pvision-tt-");
    EXPECT_EQ(leftovers, 0u);
}

// After "p96-install" on an A1200: the staged driver archive (not the assets' nor Aminet's), the
// driver in capitals in a sub-folder, the archive's P-Vision settings patched in place, the
// cached generic monitor under the card's name with its board.
TEST(StepsRTGPVision, AfterPicasso96TheCardGetsDriverSettingsAndMonitor) {
    // Nothing is served here. The object is kept for its request counter, which shows that a
    // staged archive keeps the step from asking Aminet.
    StepDownloads downloads;
    PVisionBuild build;
    auto& image = build.image;
    Picasso96Layout layout;
    layout.settings = {
        {"Settings/pVision/Picasso96Settings.pVision",
         OrvaneTesting::picasso96Settings("VideoCore", {{0x50021000, 1280, 720, "VideoCore:1280x720"}})}};
    image.stagePackages(
        {{"Picasso96.lha", OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive(layout))},
         {"PVision.lha", OrvaneTesting::lhaArchive(OrvaneTesting::pVisionArchive())}});
    // This is plain text and not an archive, so a step that preferred it to the staged file would
    // find no driver in it. The exact log below also names the archive that was used.
    OrvaneTesting::writeText(image.assets() / "AmigaFiles/LocalAmigaPackages/pVision.lha", "not used");
    image.seedSystem();
    // This row has to come first: it leaves p96ExtractRoot in the context, and the card's row
    // takes its settings from there and its monitor from what was cached. Clearing the log
    // afterwards lets the next check compare every line of the second row alone.
    ASSERT_TRUE(image.runRow("p96-install"));
    image.logged.lines.clear();
    ASSERT_TRUE(image.runRow("pvision-rtg"));
    EXPECT_EQ(
        image.logged.lines,
        (std::vector<std::string>{"==> P-Vision: using driver archive PVision.lha",
                                  "==> P-Vision: installed Libs/Picasso96/pVision.card",
                                  "==> P-Vision: installed Devs/Picasso96Settings from archive "
                                  "(Picasso96Settings.pVision)",
                                  "==> P-Vision: installed Devs/Monitors/pVision",
                                  "==> P-Vision: installed Devs/Monitors/pVision.info (BOARDTYPE=pVision)"}));
    EXPECT_EQ(downloads.requests("/driver/video/pVision.lha"), 0);
    const auto expectedSettings =
        OrvaneTesting::picasso96Settings("pVision", {{0x50021000, 1280, 720, "pVision:1280x720"}});
    EXPECT_EQ(OrvaneTesting::readFile(*image.context().p96ExtractRoot /
                                      "Settings/pVision/Picasso96Settings.pVision"),
              expectedSettings)
        << "patched in place";
    // The driver archive is unpacked under the stage folder, and that folder has to be gone once
    // the row ends, also when the fallbacks were used.
    EXPECT_FALSE(fs::exists(image.context().stageDir / "pvision-extract"));
    const auto tree = image.reopen();
    EXPECT_EQ(tree.at("Libs/Picasso96/pVision.card"), pvText(OrvaneTesting::picasso96File("pVision.card")));
    EXPECT_EQ(tree.at("Devs/Picasso96Settings"), pvText(expectedSettings));
    EXPECT_EQ(tree.at("Devs/Monitors/pVision"), pvText(OrvaneTesting::picasso96File("Picasso96")));
    // The icon is copied out of the image to a real file because the export works on paths. The
    // board entry is the card's, and the other entry points the monitor at the settings file
    // installed above.
    OrvaneTesting::writeText(image.dir / "pv.info", tree.at("Devs/Monitors/pVision.info"));
    EXPECT_EQ(pvToolTypes(image.dir / "pv.info", image.dir.path()),
              (std::vector<std::string>{"BOARDTYPE=pVision", "SETTINGSFILE=DEVS:Picasso96Settings"}));
}

// Without Picasso96 before it: the archive from Aminet, a generic template whose BDNM chunk is
// cut (a warning, then no settings at all), the monitor found on the image.
TEST(StepsRTGPVision, FallbacksWithoutPicasso96) {
    StepDownloads downloads;
    downloads.serve("/driver/video/pVision.lha", OrvaneTesting::lhaArchive(OrvaneTesting::pVisionArchive()));
    PVisionBuild build;
    auto& image = build.image;
    // With no modes, the board chunk is the last thing in the file and takes 40 bytes from its ID.
    // Cutting 10 leaves 30, so there is no whole name field to patch and the template is refused
    // instead of being installed under a wrong board name.
    auto generic = OrvaneTesting::picasso96Settings("Generic", {});
    generic.resize(generic.size() - 10); // BDNM's ID 30 bytes before the end
    OrvaneTesting::writeFile(image.assets() / "AmigaFiles/System/Devs/Picasso96Settings", generic);
    image.seedSystem();
    // Here the only monitor is one already on the image. The step copies the binary and its icon
    // under the card's name, so both have to be present before the row runs.
    image.put("Devs/Monitors/Native", "native monitor");
    image.putIcon("Devs/Monitors/Native.info", OrvaneTesting::IconSpec{});
    // The row still succeeds: missing settings are reported by warnings and do not stop the
    // monitor from being installed after them.
    ASSERT_TRUE(image.runRow("pvision-rtg"));
    EXPECT_EQ(downloads.requests("/driver/video/pVision.lha"), 1);
    EXPECT_TRUE(image.logged.has("==> P-Vision: obtaining driver archive (cache/Aminet)"));
    EXPECT_TRUE(image.logged.has("==> P-Vision: using driver archive pVision.lha"));
    EXPECT_TRUE(
        image.logged.has("==> WARN: P-Vision: generic settings template has no patchable BDNM chunk"));
    EXPECT_TRUE(image.logged.has("==> WARN: P-Vision: no Picasso96Settings template found"));
    EXPECT_TRUE(image.logged.has("==> P-Vision: installed Devs/Monitors/pVision.info (BOARDTYPE=pVision)"));
    EXPECT_FALSE(image.has("Devs/Picasso96Settings"));
    EXPECT_EQ(image.read("Devs/Monitors/pVision"), "native monitor");
    EXPECT_FALSE(fs::exists(image.context().stageDir / "pvision-extract"));
}

// The seed of the assets, the generic template named for the card, and the other machines.
TEST(StepsRTGPVision, SettingsFromTheAssetsAndOtherMachines) {
    // One counter serves all the blocks below, so the final check for zero requests covers the
    // staged archives and the skipped machines together.
    StepDownloads downloads;
    {
        PVisionBuild build("A600");
        // The archive is spelled "pvision.lha" here, "pVision.lha" in the next block and
        // "PVision.lha" in an earlier test; a staged file is found under each of them.
        build.image.stagePackages(
            {{"pvision.lha", OrvaneTesting::lhaArchive(OrvaneTesting::pVisionArchive())}});
        const auto seed = OrvaneTesting::picasso96Settings("Seed", {{1, 800, 600, "VideoCore:800x600"}});
        OrvaneTesting::writeFile(build.image.assets() / "AmigaFiles/System/Devs/Picasso96Settings.pVision",
                                 seed);
        // Both templates are present, so the log line and the installed mode prove that the card's
        // own seed comes before the generic one. The board name "Seed" is replaced too: the board
        // is renamed whatever it was called, unlike the modes, which need the VideoCore prefix.
        OrvaneTesting::writeFile(build.image.assets() / "AmigaFiles/System/Devs/Picasso96Settings",
                                 OrvaneTesting::picasso96Settings("Generic", {}));
        ASSERT_TRUE(build.image.runRow("pvision-rtg"));
        EXPECT_TRUE(build.image.logged.has(
            "==> P-Vision: installed Devs/Picasso96Settings from bundled pVision seed"));
        EXPECT_EQ(build.image.read("Devs/Picasso96Settings"),
                  pvText(OrvaneTesting::picasso96Settings("pVision", {{1, 800, 600, "pVision:800x600"}})));
        EXPECT_EQ(OrvaneTesting::readFile(build.image.assets() /
                                          "AmigaFiles/System/Devs/Picasso96Settings.pVision"),
                  seed)
            << "the assets' seed is not changed";
        EXPECT_TRUE(
            build.image.logged.has("==> WARN: P-Vision: no P96 monitor binary for Devs/Monitors/pVision"));
    }
    {
        PVisionBuild build;
        build.image.stagePackages(
            {{"pVision.lha", OrvaneTesting::lhaArchive(OrvaneTesting::pVisionArchive())}});
        OrvaneTesting::writeFile(
            build.image.assets() / "AmigaFiles/System/Devs/Picasso96Settings",
            OrvaneTesting::picasso96Settings("Generic", {{2, 640, 480, "VideoCore:640x480"}}));
        ASSERT_TRUE(build.image.runRow("pvision-rtg"));
        EXPECT_TRUE(build.image.logged.has(
            "==> P-Vision: installed Devs/Picasso96Settings from generic 0x50xx template"));
        EXPECT_EQ(build.image.read("Devs/Picasso96Settings"),
                  pvText(OrvaneTesting::picasso96Settings("pVision", {{2, 640, 480, "pVision:640x480"}})));
    }
    // An unset machine is treated like an unsupported one. The single log line shows that the
    // check comes before the search for an archive; otherwise these builds, which have none
    // staged, would go on to Aminet.
    for (const std::optional<std::string>& machine :
         {std::optional<std::string>("A4000"), std::optional<std::string>()}) {
        PVisionBuild build;
        build.image.settings.classicMachine = machine;
        ASSERT_TRUE(build.image.runRow("pvision-rtg"));
        EXPECT_EQ(build.image.logged.lines,
                  std::vector<std::string>{"==> WARN: P-Vision only supported on A600/A1200 (skipping)"});
    }
    EXPECT_EQ(downloads.requests("/driver/video/pVision.lha"), 0);
}

// A monitor cache of "Native" alone gives the card that monitor; an archive without the driver
// is a warning.
TEST(StepsRTGPVision, MonitorFromTheCacheAndAnArchiveWithoutDriver) {
    StepDownloads downloads;
    PVisionBuild build;
    auto& image = build.image;
    Picasso96Layout layout;
    // The Picasso96 archive also carries a "PVision" monitor, yet the content expected under the
    // card's name is that of "Native".
    layout.monitors = {"Native", "PVision"};
    image.stagePackages(
        {{"Picasso96.lha", OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive(layout))},
         {"pVision.lha", OrvaneTesting::lhaArchive(OrvaneTesting::pVisionArchive())}});
    ASSERT_TRUE(image.runRow("p96-install"));
    ASSERT_TRUE(image.runRow("pvision-rtg"));
    EXPECT_EQ(image.read("Devs/Monitors/pVision"), pvText(OrvaneTesting::picasso96File("Native")));
    OrvaneTesting::writeText(image.dir / "pv.info", image.read("Devs/Monitors/pVision.info"));
    EXPECT_EQ(pvToolTypes(image.dir / "pv.info", image.dir.path()),
              (std::vector<std::string>{"BOARDTYPE=pVision", "SETTINGSFILE=DEVS:Picasso96Settings"}));

    PVisionBuild noDriver;
    noDriver.image.stagePackages({{"pVision.lha", OrvaneTesting::lhaArchive({{"pVision/ReadMe", {'x'}}})}});
    ASSERT_TRUE(noDriver.image.runRow("pvision-rtg"));
    // The warning is the last line, so the step stops there and goes on to neither settings nor
    // monitor. The row still returns true, and the build can continue without the card's driver.
    EXPECT_EQ(noDriver.image.logged.lines.back(),
              "==> WARN: P-Vision card driver not found in archive (skipping)");
    EXPECT_FALSE(noDriver.image.has("Libs/Picasso96/pVision.card"));
}
