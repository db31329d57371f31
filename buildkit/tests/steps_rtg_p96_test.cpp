// The "p96-install" and "pistorm-p96" rows: the gates of the RTG rows, the choice of the archive
// (the user's iComp archive, the staged shareware, the shareware through the cache), the core of
// PiStorm cards by the version of rtg.library, the files and monitors each kind of build gets, the
// caches the card steps read, and the failures.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>

#include "buildkit/nativecore/NativeBuildEngineError.hpp"
#include "buildkit/steps/graphics/P96InstallStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/PrefsPatcher.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/Picasso96StandIns.hpp"

using namespace BuildKit;
using OrvaneTesting::FileMap;
using OrvaneTesting::Picasso96Layout;
using StepHarness::StepDownloads;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

// Without an argument this packs the default layout, for tests where the origin of a file does not
// matter.
DiskKit::Bytes p96Lha(const Picasso96Layout& layout = {}) {
    return OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive(layout));
}

Picasso96Layout p96Layout(const std::string& rtgVersion, const std::string& tag) {
    Picasso96Layout layout;
    layout.rtgVersion = rtgVersion;
    layout.tag = tag;
    return layout;
}

std::string p96Text(const DiskKit::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The counterpart of p96Layout: the text a file must have on the image when it came from the
// archive with this tag.
std::string p96FileText(const std::string& name, const std::string& tag) {
    return p96Text(OrvaneTesting::picasso96File(name, tag));
}

// The tool types of an icon of the image, as the kit's icon patcher reads them.
std::vector<std::string> p96ToolTypesOf(const OrvaneTesting::VolumeTree& tree, const std::string& path,
                                        const fs::path& scratch) {
    // The icon is copied to the host because the patcher works on files. Both scratch files are
    // overwritten by each call, so one folder serves several icons. A path missing from the tree
    // makes at() throw, which fails the test.
    OrvaneTesting::writeText(scratch / "icon.info", tree.at(path));
    DiskKit::IconPatcher::exportToolTypes((scratch / "icon.info").string(), (scratch / "tt.txt").string());
    std::vector<std::string> lines;
    std::istringstream in(p96Text(OrvaneTesting::readFile(scratch / "tt.txt")));
    // One tool type per line, in the order of the icon. The callers compare whole lists, so order
    // and repetition count as well.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What the template of the assets holds for the VideoCore monitor icons.
void p96Template(StepImage& image, const std::string& text = "VC4_LEGACY_ID\n") {
    // The file has to be in the assets before the row runs, since the step takes the monitor's
    // tool types from it. The default text holds the one entry whose keeping or dropping the tests
    // follow.
    OrvaneTesting::writeText(image.assets() / P96InstallStep::monitorToolTypeTemplate, text);
}

// The paths of a tree below a folder.
std::vector<std::string> p96Below(const OrvaneTesting::VolumeTree& tree, const std::string& folder) {
    // The slash after the folder matters: without it "Libs/Picasso96" would also match
    // "Libs/Picasso96API.library". The tree has entries for folders too, so expected lists name
    // them, such as "Tools" beside "Tools/ModeTest".
    std::vector<std::string> paths;
    for (const auto& [path, content] : tree)
        if (path.starts_with(folder + "/"))
            paths.push_back(path.substr(folder.size() + 1));
    return paths;
}

// Asks a row of the real pipeline whether it would run, without running it. Each call has a
// context of its own, whose stage is removed on both ways out. An unknown name throws, so a
// misspelled row cannot pass as one that does not run.
bool p96GateHolds(const std::string& row, const BuildSettings& settings) {
    NativeCoreTestSupport::Logged logged;
    FullBuildContext context(settings, logged.log());
    for (auto& step : FullEmulatorBuildEngine::pipeline())
        if (step->name() == row) {
            // shouldRun and isApplicable are separate calls on the step and must agree for the
            // same settings.
            const bool holds = step->shouldRun(context);
            EXPECT_EQ(step->isApplicable(context), holds) << row;
            context.removeStage();
            return holds;
        }
    context.removeStage();
    throw std::logic_error("no row " + row);
}

} // namespace

// When each RTG row runs: a classic build with a card and a mode, emulators with a mode, PiStorm
// cards only through "pistorm-p96".
TEST(StepsRTGGates, EachRowRunsForItsBuilds) {
    // The set names the rows that run. The loop below checks every other row of the list for not
    // running, so a row left out of a case is an expectation too.
    struct Case {
        std::string name;
        TargetPlatform target;
        std::optional<EmulatorProfile> profile;
        std::optional<std::string> card;
        std::string mode;
        std::string depth;
        std::set<std::string> rows; // the rows of `allRows` that run
    };
    const std::vector<std::string> allRows = {
        "p96-install", "pvision-rtg", "screenmode-prefs", "rtg-finalize", "classic-rtg-screenmode",
        "mister-rtg",  "pistorm-p96", "iprefs-relocate"};
    // Read in pairs, the cases isolate one condition each. "None", "none" and no card give the
    // same rows. An empty mode leaves a classic PVision build with pvision-rtg alone, and a MiSTer
    // build with nothing. An empty depth takes away screenmode-prefs. PiStorm keeps pistorm-p96
    // and iprefs-relocate even without a mode.
    const std::vector<Case> cases = {
        {"classic None",
         TargetPlatform::classic,
         std::nullopt,
         "None",
         "500A1303",
         "08",
         {"screenmode-prefs"}},
        {"classic none",
         TargetPlatform::classic,
         std::nullopt,
         "none",
         "500A1303",
         "08",
         {"screenmode-prefs"}},
        {"classic no card",
         TargetPlatform::classic,
         std::nullopt,
         std::nullopt,
         "500A1303",
         "08",
         {"screenmode-prefs"}},
        {"classic ZZ9000",
         TargetPlatform::classic,
         std::nullopt,
         "ZZ9000",
         "500A1303",
         "08",
         {"p96-install", "screenmode-prefs", "classic-rtg-screenmode"}},
        {"classic PVision",
         TargetPlatform::classic,
         std::nullopt,
         "PVision",
         "500A1303",
         "08",
         {"p96-install", "pvision-rtg", "screenmode-prefs", "classic-rtg-screenmode"}},
        {"classic PVision, no mode",
         TargetPlatform::classic,
         std::nullopt,
         "PVision",
         "",
         "08",
         {"pvision-rtg"}},
        {"MiSTer",
         TargetPlatform::emulator,
         EmulatorProfile::mister,
         std::nullopt,
         "50021000",
         "08",
         {"p96-install", "screenmode-prefs", "mister-rtg", "iprefs-relocate"}},
        {"MiSTer, no mode", TargetPlatform::emulator, EmulatorProfile::mister, std::nullopt, "", "08", {}},
        {"UAE",
         TargetPlatform::emulator,
         EmulatorProfile::uae,
         std::nullopt,
         "508E1100",
         "10",
         {"p96-install", "screenmode-prefs", "rtg-finalize", "iprefs-relocate"}},
        {"Amiberry, no depth",
         TargetPlatform::emulator,
         EmulatorProfile::amiberry,
         std::nullopt,
         "508E1100",
         "",
         {"p96-install", "rtg-finalize", "iprefs-relocate"}},
        {"PiStorm",
         TargetPlatform::pistorm,
         std::nullopt,
         std::nullopt,
         "500A1303",
         "08",
         {"screenmode-prefs", "pistorm-p96", "iprefs-relocate"}},
        {"PiStorm, no mode",
         TargetPlatform::pistorm,
         std::nullopt,
         std::nullopt,
         "",
         "08",
         {"pistorm-p96", "iprefs-relocate"}},
    };
    for (const auto& c : cases) {
        // A new image per case keeps the settings of one build from reaching the next.
        StepImage image(c.target);
        image.settings.emulatorProfile = c.profile;
        image.settings.classicRTGCard = c.card;
        image.settings.screenModeIDHex = c.mode;
        image.settings.wbDepthHex = c.depth;
        for (const auto& row : allRows)
            EXPECT_EQ(p96GateHolds(row, image.settings), c.rows.contains(row)) << c.name << ": " << row;
    }
}

// A classic ZZ9000 build: the configured iComp archive wins over the staged shareware; the
// libraries, alias, programs, preferences, commodity and catalog go onto the image; the card's
// own monitor stays for its step, the generic ones wait in the stage's cache with the settings.
TEST(StepsRTGP96, ClassicBuildInstallsTheIcompArchiveAndKeepsCachesForTheCard) {
    StepDownloads downloads;
    StepImage image(TargetPlatform::classic);
    // The two archives differ in version and tag: 42.1 "iComp" against 40.5 "shareware". Any file
    // taken from the wrong one shows up in the comparisons below.
    Picasso96Layout icomp = p96Layout("42.1", "iComp");
    // Two of the settings files share a name in different folders. The cache is one flat folder,
    // so just one of them can be kept.
    icomp.settings = {
        {"Settings/VideoCore/Picasso96Settings", OrvaneTesting::picasso96Settings("VideoCore", {})},
        {"Settings/Other/Picasso96Settings", OrvaneTesting::picasso96Settings("Other", {})},
        {"Settings/Other/picasso96settings.pvision", OrvaneTesting::picasso96Settings("PV", {})}};
    OrvaneTesting::writeFile(image.dir / "icomp.lha", p96Lha(icomp));
    image.stagePackages({{"Picasso96.lha", p96Lha(p96Layout("40.5", "shareware"))}});
    image.settings.classicRTGCard = "ZZ9000";
    image.settings.screenModeIDHex = "500A1303";
    image.settings.p96IcompArchivePath = (image.dir / "icomp.lha").string();
    image.seedSystem();
    ASSERT_TRUE(image.runRow("p96-install"));
    // The two rows exclude each other, so a build never installs Picasso96 twice.
    EXPECT_FALSE(image.runRow("pistorm-p96")) << "not a PiStorm card";

    auto& context = image.context();
    // The context fields are optional, and each is asserted before it is dereferenced.
    ASSERT_TRUE(context.p96ExtractRoot);
    EXPECT_EQ(*context.p96ExtractRoot, context.stageDir / "p96-extract/Picasso96Install");
    EXPECT_TRUE(fs::is_directory(*context.p96ExtractRoot)) << "kept for the card steps";
    // An iComp archive alone does not set this flag. The PiStorm test with the same kind of
    // archive expects it to be true.
    EXPECT_FALSE(context.p96TrustArchiveABI);
    ASSERT_TRUE(context.p96MonitorCacheDir);
    EXPECT_EQ(*context.p96MonitorCacheDir, context.stageDir / "p96-monitor-cache");
    std::vector<std::string> cached;
    for (const auto& entry : fs::directory_iterator(*context.p96MonitorCacheDir))
        cached.push_back(entry.path().filename().string());
    // Sorted because the folder is read in no set order. The generic monitors are cached each with
    // its icon, and PicassoIV is not among them: it goes onto the image instead, as checked below.
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, (std::vector<std::string>{"Native", "Native.info", "Picasso96", "Picasso96.info"}));
    ASSERT_TRUE(context.p96SettingsCacheDir);
    // A set, since the order of the entries is of no interest here. The name of the third file
    // keeps its lower-case spelling.
    std::set<std::string> settingsCached;
    for (const auto& entry : fs::directory_iterator(*context.p96SettingsCacheDir))
        settingsCached.insert(entry.path().filename().string());
    EXPECT_EQ(settingsCached, (std::set<std::string>{"Picasso96Settings", "picasso96settings.pvision"}))
        << "one of the two Picasso96Settings, the first the walk met";
    // Nothing is served in this test, and nothing may be asked for: a local archive makes the
    // download needless.
    EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 0);
    EXPECT_TRUE(image.logged.has("==> P96: created Libs/cybergraphics.library (CGX API alias)"));
    EXPECT_TRUE(image.logged.has("==> Picasso96 installed at build time (icomp.lha)"));

    // The image is read back after the row, so the checks see what was written and not what the
    // step meant to write.
    const auto tree = image.reopen();
    EXPECT_EQ(tree.at("Libs/Picasso96API.library"), p96FileText("Picasso96API.library", "iComp"));
    EXPECT_EQ(p96Below(tree, "Libs/Picasso96"),
              (std::vector<std::string>{"emulation.library", "rtg.library"}))
        << "no UAE metadata, no sub-folder";
    EXPECT_NE(tree.at("Libs/Picasso96/rtg.library").find("rtg.library 42.1"), std::string::npos);
    // The alias is emulation.library with the kit's rename of its library name, nothing else.
    const fs::path alias = image.dir / "alias.library";
    // The expected alias is built here from the emulation.library on the image, with the same
    // patcher, and then compared byte for byte. A change in how the step makes the alias therefore
    // has to be matched here.
    OrvaneTesting::writeText(alias, tree.at("Libs/Picasso96/emulation.library"));
    const auto quiet = [](const std::string&) {};
    ASSERT_TRUE(
        DiskKit::PrefsPatcher::patchLibraryName(alias.string(), "cybergraphics.library", quiet, quiet));
    EXPECT_EQ(tree.at("Libs/cybergraphics.library"), p96Text(OrvaneTesting::readFile(alias)));
    EXPECT_NE(tree.at("Libs/cybergraphics.library").find("cybergraphics.library"), std::string::npos);
    EXPECT_EQ(p96Below(tree, "Devs/Monitors"), (std::vector<std::string>{"PicassoIV", "PicassoIV.info"}));
    EXPECT_EQ(tree.count("Storage/Monitors/Uaegfx"), 0u);
    // The whole drawer is copied with its sub-folder, unlike Libs/Picasso96 above, where
    // sub-folders are left out.
    EXPECT_EQ(p96Below(tree, "Programs/Picasso96"),
              (std::vector<std::string>{"P96Mode", "Tools", "Tools/ModeTest"}));
    EXPECT_EQ(tree.count("Programs/Picasso96.info"), 1u);
    for (const char* file :
         {"Prefs/P96Prefs", "Prefs/P96Prefs.info", "Prefs/Picasso96Mode", "Prefs/Picasso96Mode.info",
          "Commodities/P96ScreenCx", "Commodities/P96ScreenCx.info"})
        EXPECT_EQ(tree.count(file), 1u) << file;
    EXPECT_EQ(tree.at("Prefs/P96Prefs"), p96FileText("P96Prefs", "iComp"));
    EXPECT_EQ(p96Below(tree, "Locale/Catalogs"),
              (std::vector<std::string>{"deutsch", "deutsch/P96Prefs.catalog"}));
}

// Classic cards without a driver of their own take every monitor and leave no monitor cache; a
// BigMig counts as a ZZ9000; a Minimig gets no monitor; an own-driver card with an archive
// without generic monitors leaves no cache.
TEST(StepsRTGP96, MonitorsPerKindOfBuild) {
    // The archive's monitors are set per case, so what is installed and what is cached both follow
    // from the card and this short list.
    struct Case {
        std::string name;
        TargetPlatform target;
        std::optional<EmulatorProfile> profile;
        MiSTerCore core;
        std::string card;
        std::vector<std::string> monitors; // in the archive
        std::vector<std::string> installed;
        bool monitorCache;
    };
    // With PicassoIV all three monitors are installed and none cached. With BigMig ZZ9000 is
    // installed and Picasso96 goes to the cache. VA2000 is installed as well, but its archive has
    // no generic monitor, so there is nothing to cache.
    const std::vector<Case> cases = {
        {"PicassoIV",
         TargetPlatform::classic,
         std::nullopt,
         MiSTerCore::minimig,
         "PicassoIV",
         {"Picasso96", "Native", "PicassoIV"},
         {"Native", "Native.info", "Picasso96", "Picasso96.info", "PicassoIV", "PicassoIV.info"},
         false},
        {"BigMig",
         TargetPlatform::emulator,
         EmulatorProfile::mister,
         MiSTerCore::bigmig,
         "",
         {"Picasso96", "ZZ9000"},
         {"ZZ9000", "ZZ9000.info"},
         true},
        {"Minimig",
         TargetPlatform::emulator,
         EmulatorProfile::mister,
         MiSTerCore::minimig,
         "",
         {"Picasso96", "ZZ9000"},
         {},
         false},
        {"VA2000 without generic monitors",
         TargetPlatform::classic,
         std::nullopt,
         MiSTerCore::minimig,
         "VA2000",
         {"VA2000"},
         {"VA2000", "VA2000.info"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StepImage image(c.target);
        image.settings.emulatorProfile = c.profile;
        image.settings.misterCore = c.core;
        image.settings.classicRTGCard = c.card;
        // The row needs a screen mode to run at all, whatever the card.
        image.settings.screenModeIDHex = "50021000";
        Picasso96Layout layout;
        layout.monitors = c.monitors;
        // The staged name is in lower case here. It must be found all the same, and the log line
        // checked at the end repeats it as spelled.
        image.stagePackages({{"picasso96.lha", p96Lha(layout)}});
        ASSERT_TRUE(image.runRow("p96-install"));
        EXPECT_EQ(image.context().p96MonitorCacheDir.has_value(), c.monitorCache);
        // The field and the folder must agree: no path to a missing folder, and no empty folder
        // left in the stage when there was nothing to cache.
        EXPECT_EQ(fs::exists(image.context().stageDir / "p96-monitor-cache"), c.monitorCache);
        EXPECT_FALSE(image.context().p96SettingsCacheDir) << "no settings in the archive";
        // Classic builds keep the unpacked archive. BigMig does not, even though it leaves a
        // monitor cache.
        EXPECT_EQ(image.context().p96ExtractRoot.has_value(), c.target == TargetPlatform::classic);
        const auto tree = image.reopen();
        EXPECT_EQ(p96Below(tree, "Devs/Monitors"), c.installed);
        EXPECT_EQ(tree.count("Devs/Monitors/Videocore"), 0u);
        EXPECT_TRUE(image.logged.has("==> Picasso96 installed at build time (picasso96.lha)"));
    }
}

// A PiStorm card with the staged shareware of version 40 keeps its core: nothing is fetched, the
// monitor goes in twice with the template's tool types and VC4_LEGACY_ID kept.
TEST(StepsRTGP96, PiStormWithVersion40KeepsTheArchiveCore) {
    StepDownloads downloads;
    StepImage image(TargetPlatform::pistorm);
    // The template covers the awkward lines: a comment, the ID with and without a value, and an
    // old board type in lower case. The comment and the old board type must go, the two ID lines
    // and MODE=x must stay in their order.
    p96Template(image, "# VideoCore monitor\nVC4_LEGACY_ID\nboardtype=old\nVC4_LEGACY_ID=1\nMODE=x\n");
    image.stagePackages({{"Picasso96.lha", p96Lha(p96Layout("40.5", "staged"))}});
    image.seedSystem();
    EXPECT_FALSE(image.runRow("p96-install"));
    ASSERT_TRUE(image.runRow("pistorm-p96"));
    EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 0);
    const auto& context = image.context();
    // The root is recorded on PiStorm too. The trust flag stays false because the archive came
    // from the staging folder and not from the iComp setting.
    EXPECT_TRUE(context.p96ExtractRoot);
    EXPECT_FALSE(context.p96TrustArchiveABI) << "no iComp archive configured";
    // Neither the message about a replacement core nor the one about an iComp core may appear.
    // Version 40 from the staging folder needs no decision, so the log stays quiet.
    EXPECT_TRUE(image.linesStarting("==> P96: rtg.library").empty()) << image.logged.text();
    EXPECT_TRUE(image.linesStarting("==> P96: installing").empty()) << image.logged.text();
    const auto tree = image.reopen();
    // Both monitors are the archive's generic "Picasso96" file under a new name. What tells them
    // apart is the icon, where BOARDTYPE names each one.
    EXPECT_EQ(tree.at("Devs/Monitors/Videocore"), p96FileText("Picasso96", "staged"));
    EXPECT_EQ(tree.at("Storage/Monitors/Uaegfx"), p96FileText("Picasso96", "staged"));
    EXPECT_EQ(
        p96ToolTypesOf(tree, "Devs/Monitors/Videocore.info", image.dir.path()),
        (std::vector<std::string>{"VC4_LEGACY_ID", "VC4_LEGACY_ID=1", "MODE=x", "BOARDTYPE=VideoCore"}));
    EXPECT_EQ(p96ToolTypesOf(tree, "Storage/Monitors/Uaegfx.info", image.dir.path()),
              (std::vector<std::string>{"VC4_LEGACY_ID", "VC4_LEGACY_ID=1", "MODE=x", "BOARDTYPE=Uaegfx"}));
    // The generic monitor must not be there under its own name as well.
    EXPECT_EQ(tree.count("Devs/Monitors/Picasso96"), 0u);
}

// Picasso96's receipt names every file it put on the image, once (the monitor icons are written
// again with their tool types), with the digest of what the image holds.
TEST(StepsRTGP96, TheReceiptListsEachInstalledFileOnceAsTheImageHoldsIt) {
    StepDownloads downloads;
    StepImage image(TargetPlatform::pistorm);
    p96Template(image);
    image.stagePackages({{"Picasso96.lha", p96Lha(p96Layout("40.5", "staged"))}});
    image.seedSystem();
    ASSERT_TRUE(image.runRow("pistorm-p96"));
    const auto receipt = image.context().receipts.receipt("picasso96");
    ASSERT_TRUE(receipt) << image.logged.text();
    const auto tree = image.reopen();
    std::set<std::string> listed;
    for (const auto& file : receipt->files) {
        // Receipt paths begin with the name of the boot partition, while the tree's paths are
        // relative to it. The prefix is asserted before it is cut off.
        const std::string prefix = image.context().bootPart + ":";
        ASSERT_TRUE(file.path.starts_with(prefix)) << file.path;
        const std::string path = file.path.substr(prefix.size());
        // insert reports false for a path already in the set, which shows a file recorded twice.
        EXPECT_TRUE(listed.insert(path).second) << "listed twice: " << path;
        // Stops with the path in the message before at() would throw without one.
        ASSERT_EQ(tree.count(path), 1u) << "not on the image: " << path;
        const std::string& content = tree.at(path);
        // The digest is taken over the bytes read back from the image. For the monitor icons,
        // written twice, a digest of the first write would not match.
        EXPECT_EQ(file.sha256, OrvaneTesting::sha256Hex(DiskKit::ByteView(
                                   reinterpret_cast<const uint8_t*>(content.data()), content.size())))
            << path;
    }
    // The check in the other direction: what lies in the two Picasso96 drawers must be on the
    // receipt. Folders are skipped, as their content in the tree is the mark "<dir>" and a receipt
    // lists files.
    for (const auto& [path, content] : tree)
        if (content != "<dir>" &&
            (path.starts_with("Libs/Picasso96/") || path.starts_with("Programs/Picasso96/")))
            EXPECT_TRUE(listed.count(path)) << "not on the receipt: " << path;
    // Files from outside those two drawers, one for each further place: Libs, the monitors and
    // Prefs.
    for (const char* path : {"Libs/Picasso96API.library", "Devs/Monitors/Videocore.info", "Prefs/P96Prefs"})
        EXPECT_TRUE(listed.count(path)) << path;
}

// Version 41 without an iComp archive: the core libraries and the VideoCore monitor come from
// the version-40 shareware, everything else (and the name in the log) from the staged archive.
TEST(StepsRTGP96, PiStormWithVersion41TakesTheSharewareCore) {
    StepDownloads downloads;
    StepImage image(TargetPlatform::pistorm);
    // The ID is in lower case on purpose: it must be recognised as the legacy ID and yet be
    // written to the icon as the template spells it.
    p96Template(image, "vc4_legacy_id\nMODE=x\n");
    // The served archive has version 40.2 and the tag "shareware", the staged one 41.3 and
    // "staged". The checks below sort the files on the image by these two.
    downloads.serve("/driver/video/Picasso96.lha", p96Lha(p96Layout("40.2", "shareware")));
    image.stagePackages({{"Picasso96.lha", p96Lha(p96Layout("41.3", "staged"))}});
    image.seedSystem();
    ASSERT_TRUE(image.runRow("pistorm-p96"));
    EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 1);
    EXPECT_TRUE(image.logged.has("==> P96: rtg.library v41 without an iComp archive — sourcing v40 shareware "
                                 "core for VideoCore.card"));
    EXPECT_TRUE(
        image.logged.has("==> P96: Aminet shareware rtg.library v40 — compatible core (VC4_LEGACY_ID kept)"));
    EXPECT_TRUE(image.logged.has("==> Picasso96 installed at build time (Picasso96.lha)"));
    // The recorded root belongs to the staged archive, not to the one downloaded for the core. The
    // path is still in the context after the row, but its folder is gone, as the last check shows.
    EXPECT_EQ(image.context().p96ExtractRoot->parent_path().filename(), "extract")
        << "the staged archive's root";
    const auto tree = image.reopen();
    // The core is replaced as a whole: API library, rtg.library and monitor come from the same
    // archive, so their versions fit together. Preferences and programs still come from the staged
    // one.
    EXPECT_EQ(tree.at("Libs/Picasso96API.library"), p96FileText("Picasso96API.library", "shareware"));
    EXPECT_NE(tree.at("Libs/Picasso96/rtg.library").find("rtg.library 40.2"), std::string::npos);
    EXPECT_EQ(tree.at("Devs/Monitors/Videocore"), p96FileText("Picasso96", "shareware"));
    EXPECT_EQ(tree.at("Prefs/P96Prefs"), p96FileText("P96Prefs", "staged"));
    EXPECT_EQ(tree.at("Programs/Picasso96/P96Mode"), p96FileText("P96Mode", "staged"));
    EXPECT_EQ(p96ToolTypesOf(tree, "Devs/Monitors/Videocore.info", image.dir.path()),
              (std::vector<std::string>{"vc4_legacy_id", "MODE=x", "BOARDTYPE=VideoCore"}));
    EXPECT_TRUE(fs::is_empty(image.context().stageDir)) << "the step's temporary folder goes";
}

// The user's iComp core stays on a PiStorm card whatever its version; the VideoCore tool type
// VC4_LEGACY_ID stays unless ORVANE_P96_LEGACY_ID is exactly "0".
TEST(StepsRTGP96, PiStormIcompCoreAndTheLegacyIDSwitch) {
    struct Case {
        std::optional<std::string> variable;
        bool kept;
    };
    // "00" is there to show that the value is compared as text: a numeric reading would take it
    // for 0 and drop the ID.
    for (const auto& c :
         std::vector<Case>{{std::string("0"), false}, {std::string("00"), true}, {std::nullopt, true}}) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        // Set before the row runs, because the step looks at the variable while it works. The
        // empty optional stands for an unset variable.
        OrvaneTesting::ScopedEnvironment legacy("ORVANE_P96_LEGACY_ID", c.variable);
        StepDownloads downloads;
        StepImage image(TargetPlatform::pistorm);
        p96Template(image);
        OrvaneTesting::writeFile(image.dir / "icomp.lha", p96Lha(p96Layout("42.1", "iComp")));
        image.settings.p96IcompArchivePath = (image.dir / "icomp.lha").string();
        image.seedSystem();
        ASSERT_TRUE(image.runRow("pistorm-p96"));
        // True here because both conditions meet: a PiStorm card and an archive from the iComp
        // setting.
        EXPECT_TRUE(image.context().p96TrustArchiveABI);
        // Version 42 is above 40 as well, but a core from the iComp setting is not replaced, so
        // nothing is requested.
        EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 0);
        // The log line names the major version alone, 42 for 42.1, and has the suffix just when
        // the ID is kept.
        EXPECT_TRUE(
            image.logged.has(std::string("==> P96: installing iComp Picasso96 core (rtg.library v42) for "
                                         "VideoCore.card") +
                             (c.kept ? " (VC4_LEGACY_ID kept)" : "")));
        const auto tree = image.reopen();
        EXPECT_NE(tree.at("Libs/Picasso96/rtg.library").find("rtg.library 42.1"), std::string::npos);
        const auto toolTypes = p96ToolTypesOf(tree, "Devs/Monitors/Videocore.info", image.dir.path());
        // The template holds the ID in each round. When it is dropped, the board type is left as
        // the single entry.
        const std::vector<std::string> expected =
            c.kept ? std::vector<std::string>{"VC4_LEGACY_ID", "BOARDTYPE=VideoCore"}
                   : std::vector<std::string>{"BOARDTYPE=VideoCore"};
        EXPECT_EQ(toolTypes, expected);
    }
}

// Offline: without any archive the build fails with the cache's error; with a staged version-41
// archive in capitals (its rtg.library still read) the core download fails, a warning says so and
// the archive's own core goes in without VC4_LEGACY_ID.
TEST(StepsRTGP96, OfflineBuilds) {
    StepDownloads downloads;
    {
        StepImage image(TargetPlatform::emulator);
        image.settings.screenModeIDHex = "508E1100";
        // The policy that keeps the cache from asking the network. With no archive staged, the
        // shareware is the last source, and it is neither cached nor reachable.
        image.settings.downloadPolicy = {true, true};
        try {
            image.runRow("p96-install");
            ADD_FAILURE() << "no archive, offline";
        } catch (const EngineDownloadError& error) {
            EXPECT_EQ(error.kind(), EngineDownloadError::Case::offlineMiss);
            EXPECT_EQ(error.cacheKey(), "Picasso96-shareware.lha");
        }
        // Checked after the exception was caught, so the folder must have been cleaned up while
        // the error was passed on.
        EXPECT_TRUE(fs::is_empty(image.context().stageDir)) << "the temporary folder goes on failure";
    }
    StepImage image(TargetPlatform::pistorm);
    image.settings.downloadPolicy = {true, true};
    p96Template(image);
    // Upper-case folders inside the archive: the version must still be read from its rtg.library,
    // or the step would not know that this core calls for a replacement.
    Picasso96Layout upper = p96Layout("41.0", "upper");
    upper.upperCaseFolders = true;
    image.stagePackages({{"PICASSO96.LHA", p96Lha(upper)}});
    image.seedSystem();
    ASSERT_TRUE(image.runRow("pistorm-p96"));
    EXPECT_TRUE(image.logged.has(
        "==> WARN: shareware core download failed — using provided archive (rtg.library v41)"));
    EXPECT_TRUE(image.logged.has("==> Picasso96 installed at build time (PICASSO96.LHA)"));
    // The failed core download never reached the network: the offline policy stopped it at the
    // cache.
    EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 0);
    const auto tree = image.reopen();
    EXPECT_NE(tree.at("Libs/Picasso96/rtg.library").find("rtg.library 41.0"), std::string::npos);
    // The files are found despite the capitals in the archive, and on the image they have the
    // usual spelling of their folders.
    EXPECT_EQ(tree.at("Prefs/P96Prefs"), p96FileText("P96Prefs", "upper"));
    EXPECT_EQ(tree.at("Devs/Monitors/Videocore"), p96FileText("Picasso96", "upper"));
    // The template contains VC4_LEGACY_ID, yet the icon must not: the core that went in is version
    // 41 from a staged archive, not version 40 and not from the iComp setting.
    EXPECT_EQ(p96ToolTypesOf(tree, "Devs/Monitors/Videocore.info", image.dir.path()),
              std::vector<std::string>{"BOARDTYPE=VideoCore"});
}

// Archives that hold no Picasso96 folder end the build with the message of their source: the
// user's iComp file by name, else the staged or downloaded one.
TEST(StepsRTGP96, ArchivesWithoutPicasso96FailWithTheirSourcesMessage) {
    StepDownloads downloads;
    // Runs the row and returns the text of a build error. An exception of another type is not
    // caught and fails the test, and a row that ends without an error gives a text that matches
    // none of the expected messages.
    const auto messageOf = [](StepImage& image) -> std::string {
        try {
            image.runRow("p96-install");
        } catch (const NativeBuildEngineError& error) {
            EXPECT_TRUE(fs::is_empty(image.context().stageDir));
            return error.what();
        }
        return "(no error)";
    };
    // In lower case this folder does not count as the Picasso96 folder, so an archive that unpacks
    // without trouble still has no root.
    const std::string noFolder = "picasso96/Libs/rtg.library";
    {
        // An iComp floppy carrying no Picasso96 archive.
        StepImage image(TargetPlatform::emulator);
        image.settings.screenModeIDHex = "508E1100";
        OrvaneTesting::makeAdf(image.dir / "iComp P96.adf", "P96",
                               {{"Docs/ReadMe", OrvaneTesting::bytesOfText("x")}});
        image.settings.p96IcompArchivePath = (image.dir / "iComp P96.adf").string();
        // A good archive is staged as well, but it must not step in: a file the user chose and
        // that exists is used or reported, not silently replaced.
        image.stagePackages({{"Picasso96.lha", p96Lha()}});
        EXPECT_EQ(
            messageOf(image),
            "Native build engine: build failed: The selected Picasso96 iComp archive could not be used: "
            "iComp "
            "P96.adf. Expected a Picasso96 .lha (or the iComp Picasso96 .adf that contains it) with a "
            "top-level Picasso96 folder. Choose the correct file, or clear the field to auto-download the "
            "Picasso96 shareware.");
    }
    // Two ways of having no iComp archive: a path to a file that does not exist, and an empty
    // setting. Both must give the message of the staged archive, not the one about the selected
    // file.
    for (const std::string& configured :
         {(fs::temp_directory_path() / "no-such-icomp.lha").string(), std::string()}) {
        // A configured path naming nothing falls through to the staging folder.
        StepImage image(TargetPlatform::emulator);
        image.settings.screenModeIDHex = "508E1100";
        image.settings.p96IcompArchivePath = configured;
        image.stagePackages(
            {{"Picasso96.lha", OrvaneTesting::lhaArchive({{noFolder, OrvaneTesting::bytesOfText("x")}})}});
        EXPECT_EQ(messageOf(image),
                  "Native build engine: build failed: Picasso96 (RTG) could not be staged: "
                  "Picasso96.lha extracted with no Picasso96 folder. RTG is selected, so aborting "
                  "instead of shipping an image with no working Picasso96/RTG.");
    }
    // A folder or a FIFO named as the iComp archive is no archive: the iComp message, no hang.
    StepImage image(TargetPlatform::emulator);
    image.settings.screenModeIDHex = "508E1100";
    fs::create_directory(image.dir / "folder.lha");
    // Opening a FIFO for reading blocks until something writes to it, and nothing does here. The
    // step has to see that it is no regular file before it opens it, or the test would never end.
    ASSERT_EQ(::mkfifo((image.dir / "fifo.lha").c_str(), 0600), 0);
    for (const char* name : {"folder.lha", "fifo.lha"}) {
        // The outer image just provides the host folder with the two entries. The row runs on a
        // new image for each name, so the first failure leaves nothing for the second.
        StepImage one(TargetPlatform::emulator);
        one.settings.screenModeIDHex = "508E1100";
        one.settings.p96IcompArchivePath = (image.dir / name).string();
        // The name at the end of the searched text ties the message to the configured entry. The
        // full wording is compared in the first case above.
        EXPECT_NE(messageOf(one).find(std::string("iComp archive could not be used: ") + name),
                  std::string::npos);
    }
    // Counted over the whole test: an archive that turns out unusable is reported and not made up
    // for by a download.
    EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 0);
}

// A UAE build takes the VideoCore/uaegfx branch and keeps nothing for later steps.
TEST(StepsRTGP96, EmulatorBuildLeavesNoContextFields) {
    StepDownloads downloads;
    // The shareware is the single source in this test: nothing is staged and no iComp archive is
    // set.
    downloads.serve("/driver/video/Picasso96.lha", p96Lha(p96Layout("40.5", "aminet")));
    StepImage image(TargetPlatform::emulator);
    image.settings.screenModeIDHex = "508E1100";
    p96Template(image);
    image.seedSystem();
    ASSERT_TRUE(image.runRow("p96-install"));
    EXPECT_TRUE(image.logged.has("==> No P96 archive found — obtaining Aminet shareware (cache/Aminet)..."));
    // The log names the file as it is called in the cache, not as it was called on the server.
    EXPECT_TRUE(image.logged.has("==> Picasso96 installed at build time (Picasso96-shareware.lha)"));
    const auto& context = image.context();
    // All four fields stay at their defaults and the stage is empty, unlike a classic build, which
    // leaves the unpacked archive and the caches for its card steps.
    EXPECT_FALSE(context.p96ExtractRoot);
    EXPECT_FALSE(context.p96MonitorCacheDir);
    EXPECT_FALSE(context.p96SettingsCacheDir);
    EXPECT_FALSE(context.p96TrustArchiveABI);
    EXPECT_TRUE(fs::is_empty(context.stageDir));
    const auto tree = image.reopen();
    EXPECT_EQ(tree.at("Storage/Monitors/Uaegfx"), p96FileText("Picasso96", "aminet"));
    // The template has VC4_LEGACY_ID and the core is version 40, which on PiStorm would keep it.
    // On this target it is dropped, and just the board type remains.
    EXPECT_EQ(p96ToolTypesOf(tree, "Storage/Monitors/Uaegfx.info", image.dir.path()),
              (std::vector<std::string>{"BOARDTYPE=Uaegfx"}))
        << "keep flag off off PiStorm";
}
