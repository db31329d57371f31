/*
 * Pins down how semicolon-separated tables are read and how their files are found on disk. The
 * IconCSV tests pass literal text through the parser and its helpers: header cells become
 * simplified keys, body cells are cleaned and then reached by key or by position. The lookup test
 * fills one temporary folder step by step, so each expectation depends on the files written before
 * it and the steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

using Ordered = std::vector<std::string>;

TEST(IconCSV, LinesAndCellsWithoutQuotingRules) {
    // CRLF, a lone CR and LF all end a line, and the one at the end of the text adds no row. The
    // first line is the header and gives no row itself; an unknown key reads as an empty string.
    for (const std::string text :
         {"Name;Type\r\nFoo;tool\r\n", "Name;Type\rFoo;tool\r", "Name;Type\nFoo;tool\n"}) {
        const auto rows = IconCSV::parse(text);
        ASSERT_EQ(rows.size(), 1u) << text;
        EXPECT_EQ(rows[0].cells, (std::map<std::string, std::string>{{"name", "Foo"}, {"type", "tool"}}));
        EXPECT_EQ(rows[0]["missing"], "");
    }

    // Rows take the width of the header: "x" is filled up to three cells and the fourth cell "d"
    // is dropped. The last line is split at each semicolon first and loses its outer quotes
    // afterwards, so "a;b" in quotes becomes the two cells a and b.
    const auto rows = IconCSV::parse("A;B;C\nx\na;b;c;d\n;;\n\n  \n\"a;b\";\"\"q\"\"\n");
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].ordered, (Ordered{"x", "", ""}));
    EXPECT_EQ(rows[1].ordered, (Ordered{"a", "b", "c"}));
    EXPECT_EQ(rows[2].ordered, (Ordered{"", "", ""}));
    EXPECT_EQ(rows[3].ordered, (Ordered{"", "", ""})) << "a line of blanks is a row, an empty line is not";
    EXPECT_EQ(rows[4].ordered, (Ordered{"a", "b", "q"})) << "quotes do not protect a semicolon";

    // Both File and file give the key "file", and the last two headers both give the empty key.
    // The first column of a key wins the lookup, while the ordered cells keep all four values.
    const auto duplicate = IconCSV::parse("File;file;;!?\n1;2;3;4");
    ASSERT_EQ(duplicate.size(), 1u);
    EXPECT_EQ(duplicate[0]["file"], "1");
    EXPECT_EQ(duplicate[0][""], "3");
    EXPECT_EQ(duplicate[0].ordered, (Ordered{"1", "2", "3", "4"}));

    EXPECT_TRUE(IconCSV::parse("").empty());
    EXPECT_TRUE(IconCSV::parse("Name;Type").empty());
    EXPECT_TRUE(IconCSV::parse("Name;Type\n").empty());
}

TEST(IconCSV, HeaderKeysAndCleanCells) {
    // A key keeps letters and digits, lower-cased, and drops blanks, punctuation and a leading
    // byte-order mark. Letters outside ASCII stay, and a header of punctuation alone gives the
    // empty key.
    const std::vector<std::pair<std::string, std::string>> keys{{"Drive To Install", "drivetoinstall"},
                                                                {"Kickstart-Version", "kickstartversion"},
                                                                {"\xEF\xBB\xBFIcon X", "iconx"},
                                                                {"ICONX", "iconx"},
                                                                {"?!-", ""},
                                                                {"Größe", "größe"}};
    for (const auto& [cell, key] : keys)
        EXPECT_EQ(IconCSV::headerKey(cell), key) << cell;

    // The order of the steps matters: blanks must go before the quotes, or the closing quote would
    // not be at the end here. Likewise each CR must go before the blanks beside it can be cut, as
    // in the third case.
    EXPECT_EQ(IconCSV::cleanCell("\"Tools/Foo.info\"  \t"), "Tools/Foo.info");
    EXPECT_EQ(IconCSV::cleanCell("a \"b\" c"), "a \"b\" c");
    EXPECT_EQ(IconCSV::cleanCell("\r x\ry \r"), "xy");
    EXPECT_EQ(IconCSV::cleanCell("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0") << "only spaces and tabs are cut";
}

TEST(IconCSV, RelativePathsAndVersionLists) {
    // Backslashes become slashes, runs of slashes shrink to one, and slashes at either end go. A
    // single leading "./" is removed, so "././x" keeps its second one.
    const std::vector<std::pair<std::string, std::string>> paths{{"\\Programs\\DOpus\\", "Programs/DOpus"},
                                                                 {"./Tools//Foo/", "Tools/Foo"},
                                                                 {"/", ""},
                                                                 {"././x", "./x"},
                                                                 {" SYS:Tools///x ", "SYS:Tools/x"}};
    for (const auto& [in, out] : paths)
        EXPECT_EQ(IconCSV::normalizeRelativePath(in), out) << in;

    struct Case {
        const char* list;
        const char* version;
        bool matches;
    };
    for (const Case& c : std::vector<Case>{{"3.1, 3.9", "3.9", true},
                                           {"3.2.3", "3.2.1", true},
                                           {"3.2.3", "3.2", true},
                                           {"3.2.3", "3.2.2.1", true},
                                           {"3.1", "3.1.4", true},
                                           {"3.1", "3.2", false},
                                           {"3", "3", true},
                                           {"3", "3.1", false},
                                           {"", "3.1", false}})
        EXPECT_EQ(IconCSV::versionListMatches(c.list, c.version), c.matches) << c.list << " / " << c.version;
}

TEST(InputFileLookup, SearchOrderAndVariants) {
    OrvaneTesting::TempDir dir;
    const fs::path assets = dir / "assets";
    const fs::path user = dir / "mine";
    OrvaneTesting::writeText(assets / "AmigaFiles/InputFiles/DiskDefaults.CSV", "assets");
    // The folder exists but is empty, so the first lookup has to go on past a valid user folder
    // that lacks the file.
    fs::create_directories(user);

    // Nothing in the user's folder yet: the assets' copy.
    EXPECT_EQ(locateInputFile("DiskDefaults.CSV", user.string(), assets),
              assets / "AmigaFiles/InputFiles/DiskDefaults.CSV");
    // The user's copy wins, under either case of the extension asked for.
    OrvaneTesting::writeText(user / "DiskDefaults.csv", "user");
    // The path returned has the spelling found on disk, not the one asked for.
    EXPECT_EQ(locateInputFile("DiskDefaults.CSV", user.string(), assets), user / "DiskDefaults.csv");
    EXPECT_EQ(locateInputFile("DiskDefaults.csv", user.string(), assets), user / "DiskDefaults.csv");
    // An empty folder setting is not the working folder.
    EXPECT_EQ(locateInputFile("DiskDefaults.CSV", "", assets),
              assets / "AmigaFiles/InputFiles/DiskDefaults.CSV");

    // Beside the assets before inside them; a directory of that name is passed over.
    OrvaneTesting::writeText(assets / "InputFiles/IconPositions.csv", "inside");
    // This directory has exactly the name asked for, in a place searched earlier, so a check for
    // mere existence would return it.
    fs::create_directories(dir / "InputFiles/IconPositions.CSV");
    EXPECT_EQ(locateInputFile("IconPositions.CSV", "", assets), assets / "InputFiles/IconPositions.csv");
    OrvaneTesting::writeText(dir / "InputFiles/IconPositions.csv", "beside");
    // The trailing slash matters: parent_path() of "assets/" is "assets" itself, so the folder
    // beside it is found only if the empty last part is dealt with.
    EXPECT_EQ(locateInputFile("IconPositions.CSV", "", assets / ""), dir / "InputFiles/IconPositions.csv");

    // A relative name keeps its folder part; only the last extension's case changes.
    OrvaneTesting::writeText(assets / "Tables/Sub.Dir/rules.csv", "x");
    EXPECT_EQ(locateInputFile("Tables/Sub.Dir/rules.CSV", "", assets), assets / "Tables/Sub.Dir/rules.csv");
    // Only the extension is tried in another case; a folder part in the wrong case finds nothing.
    EXPECT_EQ(locateInputFile("tables/Sub.Dir/rules.CSV", "", assets), std::nullopt);
    EXPECT_EQ(locateInputFile("Missing.CSV", user.string(), dir / "nowhere"), std::nullopt);
}
