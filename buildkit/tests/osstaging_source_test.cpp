/*
 * Checks how ISOStaging::resolveOSSource picks the system source from an optional CD image and an
 * optional ADF folder. The decision table describes its cases as file trees, which the loop writes
 * to disk and, for a CD, masters into a real ISO before the call. The returned fields, the log and
 * the staging folder are then compared with the row. The second test looks at the contents of the
 * combined folder and at the listing adfFiles makes.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/ISOStaging.hpp"
#include "buildkit/tests/OSStagingTestSupport.hpp"

using namespace BuildKit;
using namespace OrvaneTesting;
using namespace OSStagingTestSupport;
using NativeCoreTestSupport::nativeErrorOf;

namespace {

// Compared with the logged line as a whole, so a change of wording in the resolver has to be made
// here as well.
const std::string workbenchWins =
    "==> OS source: ADF folder ships its own Workbench base disk — ignoring the ISO "
    "selection (ADF folder wins)";
const std::string cd39Line = "==> OS source: 3.9 CD ISO (OS-Version3.9)";
// Only the start of the error text: the ISO path follows the final colon and space, and the loop
// appends it before comparing.
const std::string neither =
    "ISO is neither an OS 3.9 CD (OS-Version3.9/) nor a 3.2 CD (no ADF/ folder or root ADFs): ";

// Twelve disks as a 3.2 CD carries them.
std::map<std::string, std::string> twelveADFs(const std::string& folder) {
    // The folder is put straight in front of the name, so it must bring its own slash: "ADF/"
    // gives ADF/Extras3.2.adf. The text "cd Extras3.2.adf" marks the file as the CD's and tells it
    // from a folder disk of the same name.
    std::map<std::string, std::string> tree;
    for (const char* name :
         {"Workbench3.2.adf", "Install3.2.adf", "Extras3.2.adf", "Storage3.2.adf", "Classes3.2.adf",
          "Fonts3.2.adf", "Locale3.2.adf", "Backdrops3.2.adf", "DiskDoctor3.2.adf", "GlowIcons3.2.adf",
          "MMULibs3.2.adf", "ModulesA1200_3.2.adf"})
        tree[folder + name] = std::string("cd ") + name;
    return tree;
}

// What source.adfDir should be: empty, the caller's own ADF folder, or combined-adfs inside the
// staging folder.
enum class Dir { none, folder, combined };

struct Row {
    std::string title;
    std::optional<std::map<std::string, std::string>> cd; // none: no CD path; empty map: not an ISO
    std::optional<std::map<std::string, std::string>> folder;
    bool is39 = false;
    Dir adfDir = Dir::none;
    std::vector<std::string> lines;
    // When this is set the call must throw, and the row's lines, is39 and adfDir are not looked
    // at. Such a row needs a cd, because the ISO path is dereferenced for the comparison.
    std::string errorStart;
};

} // namespace

TEST(OSStagingSourcePeer, DecisionTableOverGeneratedCDsAndFolders) {
    auto cd32 = twelveADFs("ADF/");
    cd32["ReadMe"] = "cd read-me";
    // The path x.adf/inner makes x.adf a directory, so three root names end in .adf but only two
    // are counted.
    auto root = std::map<std::string, std::string>{
        {"DISK.ADF", "cd DISK.ADF"}, {"Install3.2.adf", "cd install"}, {"x.adf/inner", "a directory"}};
    auto adfFile = root;
    adfFile["ADF"] = "a file named ADF";
    auto emptyADF = root;
    emptyADF["ADF/"] = "";
    // Carries both layouts. The rows using it expect the 3.9 one to win, with nothing staged from
    // ADF/.
    const std::map<std::string, std::string> cd39 = {{"OS-Version3.9/Workbench3.5/C/Dir", "dir"},
                                                     {"ADF/Workbench3.2.adf", "also ADFs"}};
    const std::map<std::string, std::string> nothing = {{"Docs/readme.txt", "no system here"}};
    // Neither name contains Workbench, so this folder does not displace a CD. Extras3.2.adf is
    // also in cd32, which gives the overlay row its name collision.
    const std::map<std::string, std::string> updates = {{"Update3.2.2.adf", "folder update"},
                                                        {"Extras3.2.adf", "folder extras"}};
    const std::vector<Row> rows = {
        {"nothing given", std::nullopt, std::nullopt, false, Dir::none, {}, ""},
        {"folder only", std::nullopt, updates, false, Dir::folder, {}, ""},
        {"folder with Workbench wins, CD never opened",
         std::map<std::string, std::string>{},
         std::map<std::string, std::string>{{"Workbench3.2.adf", "wb"}},
         false,
         Dir::folder,
         {workbenchWins},
         ""},
        {"the Workbench test is a substring test",
         std::map<std::string, std::string>{},
         std::map<std::string, std::string>{{"MyWorkbenchBackup.adf", "wb"}},
         false,
         Dir::folder,
         {workbenchWins},
         ""},
        {"WB32.adf does not count as Workbench",
         std::map<std::string, std::string>{},
         std::map<std::string, std::string>{{"WB32.adf", "wb"}},
         false,
         Dir::none,
         {},
         "ISO open failed for "},
        {"not an ISO",
         std::map<std::string, std::string>{},
         std::nullopt,
         false,
         Dir::none,
         {},
         "ISO open failed for "},
        {"3.9 CD", cd39, std::nullopt, true, Dir::none, {cd39Line}, ""},
        {"3.9 CD with update ADFs", cd39, updates, true, Dir::folder, {cd39Line}, ""},
        {"3.2 CD with ADF/",
         cd32,
         std::nullopt,
         false,
         Dir::combined,
         {"==> OS source: 3.2 CD ISO — staging 12 ADF(s) from ADF/"},
         ""},
        {"3.2 CD with an overlay",
         cd32,
         updates,
         false,
         Dir::combined,
         {"==> OS source: 3.2 CD ISO — staging 12 ADF(s) from ADF/",
          "==> OS source: overlaying 2 update ADF(s) from the ADF folder (updates win on name collision)"},
         ""},
        {"root ADFs, DISK.ADF counts, a folder x.adf does not",
         root,
         std::nullopt,
         false,
         Dir::combined,
         {"==> OS source: 3.2 CD ISO — staging 2 ADF(s) from ISO root"},
         ""},
        {"a file named ADF is no ADF folder",
         adfFile,
         std::nullopt,
         false,
         Dir::combined,
         {"==> OS source: 3.2 CD ISO — staging 2 ADF(s) from ISO root"},
         ""},
        {"an empty ADF/ does not fall back to the root",
         emptyADF,
         std::nullopt,
         false,
         Dir::none,
         {},
         neither},
        {"neither layout", nothing, std::nullopt, false, Dir::none, {}, neither},
    };
    // Counts only the rows that master an image and alternates the tool: the first makes n 1 and
    // uses genisoimage, the second makes it 2 and uses xorriso. A row inserted in the table shifts
    // the tool for the image rows after it.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        TempDir dir;
        const auto stage = dir / "stage";
        fs::create_directories(stage);
        std::optional<std::string> isoPath;
        if (row.cd) {
            const auto iso = dir / "cd.iso";
            if (row.cd->empty()) {
                // Serves two kinds of row: where the CD is consulted, opening it must fail; where
                // the folder wins, success shows that the CD was never opened.
                writeText(iso, "plainly not a CD image");
            } else {
                writeTree(dir / "cdtree", *row.cd);
                makeIso(dir / "cdtree", iso, ++n % 2 ? Mastering::genisoimage : Mastering::xorriso);
            }
            isoPath = iso.string();
        }
        std::optional<std::string> folderPath;
        if (row.folder) {
            writeTree(dir / "adfs", *row.folder);
            folderPath = (dir / "adfs").string();
        }
        Logged logged;
        if (!row.errorStart.empty()) {
            const auto error =
                nativeErrorOf([&] { ISOStaging::resolveOSSource(isoPath, folderPath, stage, logged.log()); });
            EXPECT_EQ(error.kind(), NativeBuildEngineError::Kind::buildFailed);
            EXPECT_TRUE(error.detail().starts_with(row.errorStart + *isoPath)) << error.detail();
            continue;
        }
        const auto source = ISOStaging::resolveOSSource(isoPath, folderPath, stage, logged.log());
        EXPECT_EQ(source.is39ISO, row.is39);
        // Vector equality covers the number and order of lines too, so an unexpected extra message
        // fails the row.
        EXPECT_EQ(logged.lines, row.lines);
        switch (row.adfDir) {
        case Dir::none:
            EXPECT_FALSE(source.adfDir);
            break;
        case Dir::folder:
            EXPECT_EQ(source.adfDir, dir / "adfs");
            break;
        case Dir::combined:
            EXPECT_EQ(source.adfDir, stage / "combined-adfs");
            break;
        }
        // Checked both ways: a row that expects another source also fails if a combined folder is
        // left behind.
        EXPECT_EQ(fs::exists(stage / "combined-adfs"), row.adfDir == Dir::combined);
    }
}

TEST(OSStagingSourcePeer, CombinedFolderHoldsTheCDDisksWithTheFolderLaidOver) {
    TempDir dir;
    auto cd = twelveADFs("ADF/");
    writeTree(dir / "cdtree", cd);
    const auto iso = makeIso(dir / "cdtree", dir / "cd32.iso", Mastering::xorriso);
    writeTree(dir / "adfs", {{"Update3.2.2.adf", "folder update"},
                             {"Extras3.2.adf", "folder extras"},
                             {"notes.txt", "not an ADF"}});
    Logged logged;
    // The staging folder is not created beforehand here, unlike in the table test, so the call has
    // to manage without it.
    const auto source =
        ISOStaging::resolveOSSource(iso.string(), (dir / "adfs").string(), dir / "stage", logged.log());
    std::map<std::string, std::string> expected;
    // substr(4) drops the four characters of "ADF/", so ADF/Fonts3.2.adf is expected as
    // Fonts3.2.adf. The two assignments after the loop replace Extras and add Update, thirteen
    // files in all; notes.txt is expected nowhere.
    for (const auto& [path, text] : cd)
        expected[path.substr(4)] = text;
    expected["Extras3.2.adf"] = "folder extras";
    expected["Update3.2.2.adf"] = "folder update";
    std::map<std::string, std::string> combined;
    for (const auto& entry : fs::directory_iterator(*source.adfDir))
        combined[entry.path().filename().string()] = readText(entry.path());
    EXPECT_EQ(combined, expected);
    // The host folder's ADFs, in file-name order, whatever the case of the extension.
    writeText(dir / "adfs/disk.ADF", "x");
    writeText(dir / "adfs/._Workbench3.2.adf", "resource fork");
    std::vector<std::string> names;
    for (const auto& url : ISOStaging::adfFiles(dir / "adfs"))
        names.push_back(url.filename().string());
    // Names sort by character code: the full stop comes before capitals and capitals before small
    // letters, which puts disk.ADF last. The ._ file is listed like any other .adf name, and
    // notes.txt is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"._Workbench3.2.adf", "Extras3.2.adf", "Update3.2.2.adf",
                                               "disk.ADF"}));
    // A folder that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(ISOStaging::adfFiles(dir / "missing").empty());
}
