/*
 * Checks the edits a build makes to Amiga icons: tool types, icon type, position and border. The
 * icons are made in memory. Some tests write them to a temporary directory and call the editing
 * functions directly; others put them into a disk image, run a pipeline row by name and read the
 * icons back. Tool types are read back through an export to a text file, and the row tests also
 * compare the logged counts, so an edit that was skipped shows up twice.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildkit/steps/ToolTypeText.hpp"
#include "buildkit/steps/icons/CSVIconPassesStep.hpp"
#include "buildkit/steps/icons/DOpusToolTypeStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/formats/IconMetadata.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/MakeAdf.hpp"

using namespace BuildKit;
using DiskKit::IconPatcher;
using StepHarness::StepImage;
namespace fs = std::filesystem;

namespace {

OrvaneTesting::Bytes toolIcon(const std::vector<std::string>& toolTypes) {
    OrvaneTesting::IconSpec spec;
    spec.toolTypes = toolTypes;
    return OrvaneTesting::buildIcon(spec);
}

std::string asText(const OrvaneTesting::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The export is written beside the icon, as "x.info.txt" for "x.info", and stays there. Tests that
// count the files in a directory have to include it.
std::vector<std::string> toolTypesOf(const fs::path& icon) {
    const fs::path out = icon.parent_path() / (icon.filename().string() + ".txt");
    IconPatcher::exportToolTypes(icon.string(), out.string());
    std::vector<std::string> lines;
    std::string all = asText(OrvaneTesting::readFile(out));
    for (size_t start = 0; start < all.size();) {
        const size_t lf = all.find('\n', start);
        // Without a last line end, lf is npos and the length is far too large; substr cuts it at
        // the end of the text, so the last line is kept whole. A text that ends in a line end
        // gives no empty line after it.
        lines.push_back(all.substr(start, lf - start));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return lines;
}

// Each call writes over the same host file, so only the returned lines remain valid after the next
// call.
std::vector<std::string> toolTypesOn(StepImage& image, const std::string& path) {
    const fs::path host = image.dir / "read.info";
    OrvaneTesting::writeText(host, image.read(path));
    return toolTypesOf(host);
}

} // namespace

TEST(ToolTypes, SourcesInBothFormsMergeByKeyOrReplace) {
    struct Case {
        const char* name;
        std::string source;
        std::string mode;
        // Without a value the source holds no tool type: the call must return false and leave the
        // icon's bytes as they were.
        std::optional<std::vector<std::string>> result;
    };
    // The icon starts with DONOTWAIT and TOOLPRI=-1. A merge finds keys without regard to case and
    // puts the new line in the old one's place, so toolpri=3 becomes the second line with the
    // source's spelling, and STARTPRI=5 goes to the end. A replace drops DONOTWAIT. The mode may
    // have spaces and capitals, and "modify" works as a merge. In a table the ToolType column is
    // read; without a known heading, the first cell of each line, the first line included.
    const std::vector<Case> cases{
        {"plain merge", "# comment\n\ntoolpri=3\r\n  ; also a comment\nSTARTPRI=5\n", "merge",
         std::vector<std::string>{"DONOTWAIT", "toolpri=3", "STARTPRI=5"}},
        {"plain replace", "toolpri=3\nSTARTPRI=5\n", " Replace ",
         std::vector<std::string>{"toolpri=3", "STARTPRI=5"}},
        {"table with a known column", "Name;ToolType\nx;TOOLPRI=1\ny;NEW\n", "modify",
         std::vector<std::string>{"DONOTWAIT", "TOOLPRI=1", "NEW"}},
        {"table whose header is a tool type", "DONOTWAIT;x\nFIRST=1;ignored\n", "replace",
         std::vector<std::string>{"DONOTWAIT", "FIRST=1"}},
        {"comments only", "# a\n; b\n\n   \n", "merge", std::nullopt},
        // A header without a row names no column: it is a tool type itself.
        {"header only table", "Name;ToolType\n", "merge",
         std::vector<std::string>{"DONOTWAIT", "TOOLPRI=-1", "Name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvaneTesting::TempDir dir;
        const auto icon = dir / "x.info";
        const auto before = toolIcon({"DONOTWAIT", "TOOLPRI=-1"});
        OrvaneTesting::writeFile(icon, before);
        OrvaneTesting::writeText(dir / "source.txt", c.source);
        EXPECT_EQ(CSVIconPassesStep::applyToolTypes(icon, c.mode, dir / "source.txt", dir.path()),
                  c.result.has_value());
        if (c.result)
            EXPECT_EQ(toolTypesOf(icon), *c.result);
        else
            EXPECT_EQ(OrvaneTesting::readFile(icon), before);
        // Only the icon, the source and what the test exported stay.
        size_t items = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
            ++items;
        // Three files are the icon, the source and the test's export; without a result there is no
        // export, so two. One more would be a working file that the merge left in the directory it
        // was given.
        EXPECT_EQ(items, c.result ? 3u : 2u);
    }

    // A one-megabyte line is one tool type; a file that is not an icon is refused.
    OrvaneTesting::TempDir dir;
    OrvaneTesting::writeFile(dir / "x.info", toolIcon({"A=1"}));
    OrvaneTesting::writeText(dir / "long.txt", "LONG=" + std::string(1 << 20, 'v') + "\n");
    EXPECT_TRUE(CSVIconPassesStep::applyToolTypes(dir / "x.info", "merge", dir / "long.txt", dir.path()));
    // Index 1, because A=1 keeps its place and the new key follows. The length is "LONG=" plus the
    // value, 5 + 1,048,576, so nothing was cut.
    EXPECT_EQ(toolTypesOf(dir / "x.info").at(1).size(), 5u + (1 << 20));
    OrvaneTesting::writeText(dir / "not.info", std::string(60, 'x'));
    // The source is the one that has just worked, so the refusal can only come from the icon,
    // whose bytes must stay as they are.
    EXPECT_FALSE(CSVIconPassesStep::applyToolTypes(dir / "not.info", "merge", dir / "long.txt", dir.path()));
    EXPECT_EQ(asText(OrvaneTesting::readFile(dir / "not.info")), std::string(60, 'x'));
}

// Each host call of a tool-type merge failed in turn: it throws, or the icon holds the merged
// tool types; never an icon left as it was while the merge counts as done or as "not an icon".
TEST(ToolTypes, AMergeTheDiskFailsIsNoIconWithoutToolTypes) {
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        SCOPED_TRACE("failed call " + std::to_string(n));
        OrvaneTesting::TempDir dir;
        const auto icon = dir / "x.info";
        OrvaneTesting::writeFile(icon, toolIcon({"DONOTWAIT", "TOOLPRI=-1"}));
        OrvaneTesting::writeText(dir / "source.txt", "toolpri=3\nSTARTPRI=5\n");
        // Armed only after the icon and the source are written, so that the failing call is one of
        // the merge's own and not part of the set-up.
        arm();
        // Stays empty when the merge throws, which is an accepted end. Once it has a value, that
        // must be true and the icon must be fully merged.
        std::optional<bool> applied;
        try {
            applied = CSVIconPassesStep::applyToolTypes(icon, "merge", dir / "source.txt", dir.path());
        } catch (const std::exception&) {
        }
        // Has to come before the icon is read back, and on the path after an exception too, or a
        // failure still waiting could hit the export instead of the merge.
        DiskKit::HostIO::disarmForTest();
        if (applied) {
            EXPECT_TRUE(*applied);
            EXPECT_EQ(toolTypesOf(icon), (std::vector<std::string>{"DONOTWAIT", "toolpri=3", "STARTPRI=5"}));
        }
    });
}
TEST(ToolTypes, KeysMatchWholeAndSetLinesKeepTheirPlace) {
    // The key is the part before "=", compared as a whole and without regard to case. FONTSIZE
    // only begins with FONT, and in "(FONT=x)" the bracket belongs to the key, so neither matches.
    EXPECT_TRUE(ToolTypeText::hasKey("FONT=topaz.font", "font"));
    EXPECT_TRUE(ToolTypeText::hasKey("Font", "FONT"));
    EXPECT_FALSE(ToolTypeText::hasKey("FONTSIZE=8", "FONT"));
    EXPECT_FALSE(ToolTypeText::hasKey("(FONT=x)", "FONT"));

    std::vector<std::string> lines{"FONT=a", "FONTSIZE=8", "font=b", ""};
    // With false only the first match is changed and "font=b" stays; with true, in the next call,
    // every match is. FONTSIZE=8 keeps its place both times.
    ToolTypeText::setLine(lines, "FONT", "FONT=c", false);
    EXPECT_EQ(lines, (std::vector<std::string>{"FONT=c", "FONTSIZE=8", "font=b", ""}));
    ToolTypeText::setLine(lines, "FONT", "FONT=d", true);
    EXPECT_EQ(lines, (std::vector<std::string>{"FONT=d", "FONTSIZE=8", "FONT=d", ""}));
    // No line has this key, so it is added at the end, where it takes the place of the empty last
    // line instead of following it.
    ToolTypeText::setLine(lines, "DELAY", "DELAY=2", false);
    EXPECT_EQ(lines, (std::vector<std::string>{"FONT=d", "FONTSIZE=8", "FONT=d", "DELAY=2"}));
}

TEST(ToolTypes, ASourceCellNamesOnlyFilesOfTheTablesOrTheAssets) {
    StepImage image;
    const auto assets = image.assets();
    OrvaneTesting::writeText(assets / "AmigaFiles" / "System" / "Tools" / "A.txt", "A=1\n");
    OrvaneTesting::writeText(assets / "AmigaFiles" / "B.txt", "B=1\n");
    OrvaneTesting::writeText(image.dir / "secret.txt", "SECRET\n");
    image.settings.csvDirPath = (image.dir / "tables").string();
    OrvaneTesting::writeText(image.dir / "tables" / "Mine.txt", "M=1\n");
    auto& context = image.context();
    // Backslashes count as separators and the leading one is dropped. The file is found below
    // AmigaFiles/System although the cell does not name that folder.
    EXPECT_EQ(CSVIconPassesStep::locateToolTypeSource("\\Tools\\A.txt", context),
              assets / "AmigaFiles" / "System" / "Tools" / "A.txt");
    EXPECT_EQ(CSVIconPassesStep::locateToolTypeSource("B.txt", context), assets / "AmigaFiles" / "B.txt");
    EXPECT_EQ(CSVIconPassesStep::locateToolTypeSource("Mine.txt", context),
              image.dir / "tables" / "Mine.txt");
    // Two ways up out of the folders, an absolute path, an empty cell and the name of a folder.
    // From the tables folder, "../secret.txt" leads to a file that exists, so it is refused for
    // where it lies and not for want of a file.
    for (const std::string& cell :
         std::vector<std::string>{"../secret.txt", "Tools/../../../secret.txt",
                                  (image.dir / "secret.txt").string(), "", "AmigaFiles"})
        EXPECT_EQ(CSVIconPassesStep::locateToolTypeSource(cell, context), std::nullopt) << cell;
}

TEST(StepsIconPasses, TheThreePassesEditIconsFromTheTables) {
    StepImage image;
    image.seedSystem();
    // Four icons start from the same bytes, so a difference between them at the end comes from the
    // tables.
    const auto fresh = toolIcon({"DONOTWAIT", "TOOLPRI=-1"});
    image.put("Tools/Foo.info", asText(fresh));
    image.put("Tools/Bar.info", asText(fresh));
    image.put("Tools/Typed.info", asText(fresh));
    image.put("Tools/Kept.info", asText(fresh));
    image.put("Prefs/Colour.info", asText(OrvaneTesting::standInIcon(true)));
    // Put in with the same bytes that Colour.info must end up with, so the border pass has nothing
    // to change here and must count one icon, not two.
    image.put("Prefs/Frameless.info", asText(OrvaneTesting::standInIcon(true, true)));
    image.put("Storage/Deep/Classic.info", asText(OrvaneTesting::standInIcon(false)));
    const auto assets = image.assets();
    OrvaneTesting::writeText(assets / "AmigaFiles" / "tt" / "Foo.txt", "toolpri=3\nSTARTPRI=5\n");
    OrvaneTesting::writeText(image.dir / "outside.txt", "EVIL=1\n");
    // The target is the folder plus the new file name or, when that is empty, the last part of
    // FilesToInstall: "Tools/Foo/Foo.info" gives Tools/Foo.info. SYS and dh0 both mean the boot
    // partition. Foo, Bar and Typed are changed. Of the other four rows three count as skipped and
    // one is not counted, hence 6 = 3 + 3 from seven rows.
    OrvaneTesting::writeText(assets / "InputFiles" / "ListofPackagestoInstall.CSV",
                             "DriveToInstall;LocationToInstall;FilesToInstall;NewFileName;ModifyInfoFileType;"
                             "ModifyInfoFileTooltype;"
                             "PathtoRevisedToolTypeInfo\r\n"
                             "SYS;\\Tools\\;Tools/Foo/Foo.info;;;merge;tt/Foo.txt\r\n"
                             "dh0;Tools;x;Bar.info;;replace;tt\\Foo.txt\r\n"
                             "SYS;Tools;x;Typed.info;drawer;;\r\n"
                             "SYS;Tools;x;Kept.info;false;FALSE;tt/Foo.txt\r\n"
                             "EMU68BOOT;Tools;x;Foo.info;;merge;tt/Foo.txt\r\n"
                             "SYS;Tools;x;Kept.info;;merge;../outside.txt\r\n"
                             "SYS;Tools;x;Missing.info;;merge;tt/Foo.txt\r\n");
    // Four rows, but only two count as processed: a row can drop out before it is counted, and one
    // that is counted can still be skipped.
    OrvaneTesting::writeText(assets / "InputFiles" / "IconPositions.CSV",
                             "Include;KickstartVersion;Drive;File;Type;IconX;IconY\n"
                             ";3.2;;Work:Tools/Kept;;FREEX;40\n"
                             "TRUE;;SYS;Tools/Kept;;FREEX;40\n"
                             "no;;SYS;Tools/Foo;;1;1\n"
                             ";3.1;SYS;Tools/Foo;;1;1\n");
    // This one row runs all three passes over the image, and each logs a line of its own.
    ASSERT_TRUE(image.runRow("csv-icon-passes"));

    EXPECT_EQ(image.linesStarting("==> Tooltypes:"),
              (std::vector<std::string>{
                  "==> Tooltypes: processed=6 updated=3 skipped=3 (from ListofPackagestoInstall.CSV)"}));
    EXPECT_EQ(toolTypesOn(image, "Tools/Foo.info"),
              (std::vector<std::string>{"DONOTWAIT", "toolpri=3", "STARTPRI=5"}));
    EXPECT_EQ(toolTypesOn(image, "Tools/Bar.info"), (std::vector<std::string>{"toolpri=3", "STARTPRI=5"}));
    // Two rows of the package table name this icon, one with "false" and one with a source outside
    // the assets. Its tool types must be as at the start, even though the position pass has
    // written to the same icon.
    EXPECT_EQ(toolTypesOn(image, "Tools/Kept.info"), (std::vector<std::string>{"DONOTWAIT", "TOOLPRI=-1"}));
    const fs::path typed = image.dir / "typed.info";
    OrvaneTesting::writeText(typed, image.read("Tools/Typed.info"));
    // The type is in the high byte, and 2 is a drawer in Workbench's numbering. The row gave no
    // tool-type mode, so a type can be changed alone.
    EXPECT_EQ(IconPatcher::infoType(typed.string()) >> 8, 2);

    EXPECT_EQ(image.linesStarting("==> Icon positions: processed="),
              (std::vector<std::string>{
                  "==> Icon positions: processed=2 updated=1 skipped=1 (from IconPositions.CSV)"}));
    const auto kept = image.boot().readFile("Tools/Kept.info");
    const auto position = DiskKit::IconMetadataParser::parse(kept);
    ASSERT_TRUE(position);
    // The lowest 32-bit value is Workbench's mark for "no position". Only the column is left free;
    // the row of 40 must still be set.
    EXPECT_EQ(position->currentX, int32_t(0x80000000)) << "FREEX leaves the icon unplaced across";
    EXPECT_EQ(position->currentY, 40);

    EXPECT_EQ(image.linesStarting("==> Color Icons"),
              (std::vector<std::string>{"==> Color Icons (image): 1/10 set to borderless"}));
    EXPECT_EQ(image.read("Prefs/Colour.info"), asText(OrvaneTesting::standInIcon(true, true)));
    image.reopen();
}

TEST(StepsIconPasses, DirectoryOpusGetsItsArchiveToolTypeSwitchedOn) {
    OrvaneTesting::TempDir dir;
    const auto icon = dir / "d.info";
    // The brackets are taken off wherever the word stands in them, so the line with PATH= changes
    // as well. The edit works on the text and not on the key.
    OrvaneTesting::writeFile(icon, toolIcon({"(FORCEOPENXAD)", "PATH=(FORCEOPENXAD)x", "OTHER"}));
    EXPECT_TRUE(enableForceOpenXAD(icon, dir.path()));
    EXPECT_EQ(toolTypesOf(icon), (std::vector<std::string>{"FORCEOPENXAD", "PATH=FORCEOPENXADx", "OTHER"}));
    const auto before = OrvaneTesting::readFile(icon);
    // With the brackets gone there is nothing to do: a second run returns false and writes no
    // changed byte, so the edit can be repeated.
    EXPECT_FALSE(enableForceOpenXAD(icon, dir.path()));
    EXPECT_EQ(OrvaneTesting::readFile(icon), before);

    StepImage none;
    EXPECT_FALSE(none.runRow("dopus-tooltype")) << "no Directory Opus archive staged";

    StepImage image;
    // The archive is staged by name with no content, which is enough to open the gate that was
    // closed for the image above.
    image.stagePackages({{"DOpus414JRbin.LHA", {}}});
    image.seedSystem();
    // The row counts as run even though the icon is not there; it only logs that it skipped it, so
    // the build goes on.
    ASSERT_TRUE(image.runRow("dopus-tooltype"));
    EXPECT_EQ(image.linesStarting("==> DOpus"),
              (std::vector<std::string>{
                  "==> DOpus ToolType fix: DirectoryOpus.info not found in image (skipping)"}));
    image.put("Programs/DOpus/DirectoryOpus.info", asText(toolIcon({"(FORCEOPENXAD)"})));
    // Cleared because the check below takes every line that starts with "==> DOpus", and would
    // otherwise find the skip from the first run too.
    image.logged.lines.clear();
    ASSERT_TRUE(image.runRow("dopus-tooltype"));
    EXPECT_EQ(toolTypesOn(image, "Programs/DOpus/DirectoryOpus.info"),
              (std::vector<std::string>{"FORCEOPENXAD"}));
    EXPECT_EQ(image.linesStarting("==> DOpus"),
              (std::vector<std::string>{"==> DOpus: enabled FORCEOPENXAD tooltype"}));
}
