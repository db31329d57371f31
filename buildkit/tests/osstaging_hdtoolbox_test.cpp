/*
 * Checks where HDToolBox and its icon come from when a system is staged, and how the root of the
 * staged tree is tidied afterwards. The table-driven tests build a tree from path and text pairs,
 * run installHDToolBox or cleanStagingRoot on it and compare names, contents and logged lines.
 * installHDToolBox runs the same clean-up after placing the program, so its tests separate the two
 * parts by their log lines. The last test fails the clean-up's host calls in turn, to show that a
 * failed copy cannot lose a file whose source drawer is then removed.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/OSInstallStaging.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using namespace BuildKit::OSInstallStaging;
using namespace DiskKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;

namespace {

// One starting tree and what must be found in Tools afterwards. An unset program or icon means
// that the file must not exist.
struct Placement {
    std::string title;
    // Paths below sys-host with the text of each file. The texts differ between rival sources, so
    // the result tells which source was used.
    std::map<std::string, std::string> tree;
    std::vector<std::pair<std::string, std::vector<AdfFile>>> installADFs; // Install/<name>
    std::optional<std::string> program;                                    // Tools/HDToolBox
    std::optional<std::string> icon;                                       // Tools/HDToolBox.info
    // The placement's own log lines in order, up to the first line of the clean-up.
    std::vector<std::string> lines;
};

} // namespace

// The cases cover the sources of the program: one already in Tools, one at the top level, HDTools,
// the HDSetup images and a match deeper in the tree. When no icon comes with the program, one is
// borrowed from another tool.
TEST(OSStagingHDToolBox, PlacementFromEachSourceAndDonorIcons) {
    const std::string sanitizing = "==> Removed ";
    // In the image case upper case sorts before lower case, so the order is HDSetup1, HDSetup2,
    // hdsetup. The first lacks the program, the second has it, and hdsetup.adf gets no log line
    // because the search has ended. In the HDTools case two donor icons are on offer and
    // DiskDoctor's is preferred to GraphicDump's. In the deeper search the folder named HDToolBox
    // is passed over and the lower-case file is taken.
    const std::vector<Placement> cases = {
        {"top-level program and icon are copied and stay",
         {{"HDToolBox", "top program"}, {"HDToolBox.info", "top icon"}, {"HDTools", "other"}},
         {},
         "top program",
         "top icon",
         {}},
        {"HDTools without icon takes DiskDoctor's",
         {{"HDTools", "hdtools"}, {"Tools/DiskDoctor.info", "doctor"}, {"Tools/GraphicDump.info", "dump"}},
         {},
         "hdtools",
         "doctor",
         {"==> HDToolBox binary present but .info missing; searching for donor icon",
          "==> Using DiskDoctor.info as fallback icon for HDToolBox.info"}},
        {"HDSetup images in file-name order, the first holding the program wins",
         {{"Install/readme", "x"}},
         {{"hdsetup.adf", {{"HDToolBox", bytesOf("from lower")}}},
          {"HDSetup2.adf",
           {{"Tools/HDToolBox", bytesOf("from HDSetup2")}, {"Tools/HDToolBox.info", bytesOf("icon2")}}},
          {"HDSetup1.adf", {{"Other", bytesOf("none here")}}}},
         "from HDSetup2",
         "icon2",
         {"==> Extracting HDSetup ADF for HDToolBox fallback: HDSetup1.adf",
          "==> Extracting HDSetup ADF for HDToolBox fallback: HDSetup2.adf"}},
        {"found elsewhere in the tree, a folder of that name is no program",
         {{"Storage/HDToolBox/readme", "folder"},
          {"Storage/Disk/hdtoolbox", "deep"},
          {"Storage/HDTools.info", "donor"}},
         {},
         "deep",
         "donor",
         {"==> Found HDToolBox candidate outside SYS:Tools: hdtoolbox",
          "==> HDToolBox binary present but .info missing; searching for donor icon",
          "==> Copied HDTools.info -> Tools/HDToolBox.info"}},
        {"an existing program and icon are never replaced",
         {{"Tools/HDToolBox", "mine"},
          {"Tools/HDToolBox.info", "my icon"},
          {"HDToolBox", "top"},
          {"HDToolBox.info", "i"}},
         {},
         "mine",
         "my icon",
         {}},
        {"nothing anywhere changes nothing", {{"Tools/Other", "x"}}, {}, std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        const auto sys = dir / "stage/sys-host";
        writeTree(sys, c.tree);
        // All images get the same volume name, so they can be told apart just by file name and
        // contents.
        for (const auto& [name, files] : c.installADFs)
            makeAdf(sys / "Install" / name, "HDSetup", files);
        Logged logged;
        installHDToolBox(ConfinedFolder(sys), dir / "stage", logged.log(), false, false);
        if (c.program)
            EXPECT_EQ(readText(sys / "Tools/HDToolBox"), *c.program);
        else
            EXPECT_FALSE(fs::exists(sys / "Tools/HDToolBox"));
        if (c.icon)
            EXPECT_EQ(readText(sys / "Tools/HDToolBox.info"), *c.icon);
        else
            EXPECT_FALSE(fs::exists(sys / "Tools/HDToolBox.info"));
        // The clean-up logs to the same list, and its count depends on the tree. Copying stops at
        // its first "Removed" line, so a case need not list what follows.
        std::vector<std::string> placementLines;
        for (const auto& line : logged.lines)
            if (line.starts_with(sanitizing))
                break;
            else
                placementLines.push_back(line);
        EXPECT_EQ(placementLines, c.lines);
        // Sources are copied; a top-level HDToolBox stays, HDTools goes with the clean-up.
        EXPECT_EQ(fs::exists(sys / "HDToolBox"), c.tree.count("HDToolBox") == 1);
        // Holds in the case that took its program from HDTools too: the copy in Tools is made
        // before the source is removed.
        EXPECT_FALSE(fs::exists(sys / "HDTools"));
    }
}

// Many entries here are near misses in letter case, kind or depth. A rule made wider would remove
// something expected to stay, and a narrower one would change the count.
TEST(OSStagingRootCleanup, RemovalKindsAndWhatMovesWhere) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    // A trailing slash makes an empty folder. Readme is one and stays, while the file ReadMe.txt
    // goes; HDSetup and CLI go although they are folders.
    writeTree(sys, {{"HDSetup/x", "install item, any kind"},
                    {"ActivateCDROM", "x"},
                    {"Installer", "installer"},
                    {"Installer.info", "installer icon"},
                    {"background_PAL.png", "x"},
                    {"BACKGROUND_x.png", "kept: prefix case"},
                    {"background_x.PNG", "kept: suffix case"},
                    {"default.pal.iff", "x"},
                    {"Readme/", ""},
                    {"ReadMe.txt", "x"},
                    {"CLI/inner", "any kind"},
                    {"lha_68k", "x"},
                    {"Workbench3.2.adf.info", "x"},
                    {"Workbench3.2.Adf", "kept"},
                    {"Extras.ADF", "x"},
                    {"Install/HDSetup2.adf", "x"},
                    {"Install.info", "x"},
                    {"Programs/x", "x"},
                    {"Keymaps.info", "x"},
                    {"DefIcons/def_text.info", "def text"},
                    {"DefIcons/def_ilbm.INFO", "def ilbm"},
                    {"DefIcons/notes.txt", "not an icon"},
                    {"DefIcons/def_dir.info/", ""},
                    {"DefIcons.info", "x"},
                    {"Prefs/Env-Archive/Sys/def_ilbm.INFO", "already active"},
                    {"Env-Archive/deficons.prefs", "prefs"},
                    {"Env-Archive/Pointer.prefs", "pointer"},
                    {"HDToolBox", "stays at the top"},
                    {"IconUpdate/x", "x"},
                    {"IconUpdate.info", "x"},
                    {"Tools/IconUpdate/x", "x"},
                    {"Tools/IconUpdate.info", "icon stays"},
                    {"Tools/Sub/IconUpdate/x", "two levels down stays"}});
    Logged logged;
    // Run with classic off and a FAT root present, the arguments that the next test varies.
    cleanStagingRoot(ConfinedFolder(sys), logged.log(), false, true);
    // Removed: ActivateCDROM, HDSetup, background_PAL.png, default.pal.iff, ReadMe.txt, CLI, lha_68k,
    // Workbench3.2.adf.info, Extras.ADF, Install, Install.info, Programs, Keymaps.info, DefIcons,
    // DefIcons.info, Env-Archive.
    EXPECT_TRUE(logged.has("==> Removed 16 non-Workbench items from SYS_HOST root")) << logged.text();
    // Installer and its icon are moved, not removed, so they are not among the 16.
    EXPECT_TRUE(logged.has("==> Relocated Installer → System/Installer"));
    // Of four entries in DefIcons one is activated. def_ilbm.INFO is already in place, notes.txt
    // is no icon and def_dir.info is a folder.
    EXPECT_TRUE(logged.has("==> DefIcons: activated 1 filetype icon(s) → ENVARC:Sys"));
    EXPECT_TRUE(
        logged.has("==> DefIcons: activated ENVARC:deficons.prefs (file associations / ADF auto-mount)"));
    EXPECT_TRUE(logged.has("==> Removing IconUpdate drawer from SYS payload"));
    // The whole top level is compared, so an unexpected leftover fails too. System and Devs were
    // not in the starting tree: the clean-up makes them.
    EXPECT_EQ(entryNames(sys),
              (std::set<std::string>{"BACKGROUND_x.png", "background_x.PNG", "Readme", "Workbench3.2.Adf",
                                     "HDToolBox", "System", "Prefs", "Devs", "Tools"}));
    EXPECT_EQ(readText(sys / "System/Installer"), "installer");
    EXPECT_EQ(readText(sys / "System/Installer.info"), "installer icon");
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/Sys/def_text.info"), "def text");
    // An icon already active wins over the one from DefIcons, whose drawer is removed all the
    // same.
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/Sys/def_ilbm.INFO"), "already active");
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/deficons.prefs"), "prefs");
    // The two prefs files part ways: deficons.prefs goes directly into Prefs/Env-Archive,
    // Pointer.prefs one level down into Sys.
    EXPECT_EQ(readText(sys / "Prefs/Env-Archive/Sys/Pointer.prefs"), "pointer");
    // IconUpdate is removed at the root and directly in Tools. The icon beside it in Tools and the
    // drawer one level deeper are out of reach of that rule.
    EXPECT_FALSE(fs::exists(sys / "Tools/IconUpdate"));
    EXPECT_TRUE(fs::exists(sys / "Tools/IconUpdate.info"));
    EXPECT_TRUE(fs::exists(sys / "Tools/Sub/IconUpdate/x"));
}

// Both targets start from the same tree, so a difference in the result comes from the two flags
// alone.
TEST(OSStagingRootCleanup, FontsKeymapsAndWBStartupPerTarget) {
    struct Case {
        bool classic;
        bool fatRoot;
        std::set<std::string> fonts;
        std::set<std::string> keymaps;
        // Whether Storage/Keymaps/f is still at its old path. On classic its keymaps are merged
        // into Devs/Keymaps and leave Storage.
        bool storageKeymapsStay;
        std::set<std::string> wbStartupTop;
    };
    // Classic gathers keymaps from the root, Storage and System, the other target from the root
    // alone. Classic ends with just topaz in Fonts, while the other also gets the outline files.
    // In WBStartup classic parks all but the exact name OneTimeRunWB, so the lower-case twin
    // moves; the other target leaves the folder as it was.
    const std::vector<Case> cases = {
        {true, false, {"topaz.font", "topaz"}, {"d", "gb", "f", "s"}, false, {"Disabled", "OneTimeRunWB"}},
        {false,
         true,
         {"topaz.font", "topaz", "Courier.otag", "_bullet_outlines"},
         {"d", "gb"},
         true,
         {"OneTimeRunWB", "onetimerunwb", "Program"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classic ? "classic" : "PiStorm");
        TempDir dir;
        const auto sys = dir / "sys-host";
        writeTree(sys, {{"topaz.font", "font"},
                        {"topaz/8", "size"},
                        {"Courier.otag", "otag"},
                        {"_bullet_outlines/x", "outline"},
                        {"Keymaps/d", "new d"},
                        {"Keymaps/gb", "gb"},
                        {"Devs/Keymaps/d", "existing d"},
                        {"Storage/Keymaps/f", "f"},
                        {"System/Keymaps/s", "s"},
                        {"Monitors/PAL", "x"},
                        {"Monitors.info", "x"},
                        {"Devs/Monitors/PAL", "x"},
                        {"WBStartup/OneTimeRunWB", "x"},
                        {"WBStartup/onetimerunwb", "lower case is moved on classic"},
                        {"WBStartup/Program", "x"}});
        Logged logged;
        cleanStagingRoot(ConfinedFolder(sys), logged.log(), c.classic, c.fatRoot);
        EXPECT_EQ(entryNames(sys / "Fonts"), c.fonts);
        EXPECT_EQ(entryNames(sys / "Devs/Keymaps"), c.keymaps);
        // The root drawer brings its own d with the text "new d". The keymap already in
        // Devs/Keymaps must survive the merge.
        EXPECT_EQ(readText(sys / "Devs/Keymaps/d"), "existing d");
        EXPECT_FALSE(fs::exists(sys / "Keymaps"));
        EXPECT_EQ(fs::exists(sys / "Storage/Keymaps/f"), c.storageKeymapsStay);
        EXPECT_EQ(entryNames(sys / "WBStartup"), c.wbStartupTop);
        // The Monitors drawer at the root is dropped on classic and kept on the other target.
        EXPECT_EQ(fs::exists(sys / "Monitors"), !c.classic);
        EXPECT_TRUE(logged.has("==> Reorganizing fonts: 1 .font file(s) found at SYS_HOST root"));
        EXPECT_TRUE(logged.has("==> Fonts reorganized into SYS_HOST/Fonts/"));
        // Counts files merged, not files present. Classic adds gb, f and s for 3, the other target
        // gb for 1; d was there before and is not counted.
        EXPECT_TRUE(logged.has(c.classic ? "==> Keymaps reorganized: 3 keymap(s) merged into Devs/Keymaps/"
                                         : "==> Keymaps reorganized: 1 keymap(s) merged into Devs/Keymaps/"));
    }
}

// C, Libs and Devs inside Fonts show that a whole system was unpacked there. What is no font
// material goes, including the loose Startup-Sequence, and the fonts stay in place.
TEST(OSStagingRootCleanup, FontsHoldingASystemAreCutBackToFontMaterial) {
    TempDir dir;
    const auto sys = dir / "sys-host";
    writeTree(sys, {{"Fonts/C/Dir", "x"},
                    {"Fonts/Libs/x.library", "x"},
                    {"Fonts/Devs/", ""},
                    {"Fonts/topaz.font", "x"},
                    {"Fonts/topaz/8", "x"},
                    {"Fonts/Courier.otag", "x"},
                    {"Fonts/_bullet/x", "x"},
                    {"Fonts/Startup-Sequence", "x"}});
    Logged logged;
    cleanStagingRoot(ConfinedFolder(sys), logged.log(), true, false);
    EXPECT_EQ(entryNames(sys / "Fonts"),
              (std::set<std::string>{"topaz.font", "topaz", "Courier.otag", "_bullet"}));
    EXPECT_TRUE(logged.has(
        "==> WARN: SYS_HOST/Fonts/ contains system directories (corrupt). Cleaning non-font entries."));
    // No font lies at the root, so nothing is reorganised and that line must be missing.
    EXPECT_FALSE(logged.has("==> Fonts reorganized into SYS_HOST/Fonts/"));
    // Entries cleared out of Fonts do not count as root items, so the total stays 0 although
    // several were removed.
    EXPECT_TRUE(logged.has("==> Removed 0 non-Workbench items from SYS_HOST root"));
}

// The tidy-up merges a drawer's files into their place and then removes the drawer: a copy the
// disk fails must end the staging, never pass for a file that was not there. Each host call of
// the tidy-up is failed in turn; it either throws or every merged file is whole in its place.
TEST(OSStagingRootCleanup, ACopyTheDiskFailsIsNeverTakenForAnAbsentFile) {
    // The final path and full text of each file in the tree below. The 300000-byte keymap makes a
    // copy that stops partway visible, where a few bytes might be written whole or not at all.
    const std::map<std::string, std::string> merged = {{"Devs/Keymaps/gb", "gb"},
                                                       {"Devs/Keymaps/f", std::string(300000, 'f')},
                                                       {"Prefs/Env-Archive/Sys/def_text.info", "def text"},
                                                       {"Prefs/Env-Archive/deficons.prefs", "prefs"},
                                                       {"Prefs/Env-Archive/Sys/Pointer.prefs", "pointer"}};
    failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        // Made inside the callback, so a tree left half merged by one run is gone before the next.
        TempDir dir;
        const auto sys = dir / "sys-host";
        writeTree(sys, {{"Keymaps/gb", "gb"},
                        {"Storage/Keymaps/f", std::string(300000, 'f')},
                        {"DefIcons/def_text.info", "def text"},
                        {"Env-Archive/deficons.prefs", "prefs"},
                        {"Env-Archive/Pointer.prefs", "pointer"}});
        Logged logged;
        arm();
        bool threw = false;
        try {
            // Classic is on because that target is the one that merges Storage/Keymaps, where the
            // large file lies.
            cleanStagingRoot(ConfinedFolder(sys), logged.log(), true, false);
        } catch (const std::filesystem::filesystem_error&) {
            // Just a filesystem_error counts as a proper stop. Another exception type would leave
            // the callback and fail the test.
            threw = true;
        }
        HostIO::disarmForTest();
        if (!threw)
            for (const auto& [path, content] : merged) {
                // A lost file ends the checks of this run with the log shown, before its text is
                // read. Later call numbers are still tried.
                ASSERT_TRUE(fs::is_regular_file(sys / path)) << path << " is lost\n" << logged.text();
                EXPECT_EQ(readText(sys / path), content) << path;
            }
    });
}
