// Reading Picasso96 archives: LHA archives and iComp floppies unpacked to their Picasso96 folder,
// the archive found in a floppy's tree, tool-type files in their three forms, version numbers
// after a marker, host paths whatever their letter case, and the Aminet shareware through the
// download cache.

#include <gtest/gtest.h>

#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/graphics/P96InstallStep.hpp"
#include "buildkit/tests/StepHarness.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/Picasso96StandIns.hpp"

using namespace BuildKit;
using OrvaneTesting::FileMap;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// The files of an archive as ADF files below a drawer (or the root, for an empty drawer).
std::vector<OrvaneTesting::AdfFile> rtgAdfFiles(const FileMap& files, const std::string& drawer = {}) {
    std::vector<OrvaneTesting::AdfFile> out;
    for (const auto& [path, bytes] : files)
        out.push_back({drawer.empty() ? path : drawer + "/" + path, bytes});
    return out;
}

// Names directly in a host folder, sorted.
std::vector<std::string> rtgNamesIn(const fs::path& folder) {
    // The iterator gives entries in no set order, so the names are sorted before they are compared
    // with a fixed list. It throws when the folder does not exist, so a caller that expects an
    // empty list also demands that the folder was created.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The length comes from the string, not from a terminator, so NUL bytes inside the text are kept
// and none is added at the end.
DiskKit::Bytes rtgBytesOf(const std::string& text) {
    return DiskKit::Bytes(text.begin(), text.end());
}

} // namespace

// The stand-ins are what real tools read: every archive passes lhasa's test and lists its
// members, the iComp floppy lists its drawer with unadf.
TEST(StepsRTGPeer, StandInArchivesAndFloppiesReadByLhasaAndUnadf) {
    TempDir dir;
    OrvaneTesting::Picasso96Layout upper;
    upper.upperCaseFolders = true;
    const std::vector<std::pair<std::string, FileMap>> archives = {
        {"p96.lha", OrvaneTesting::picasso96Archive()},
        {"P96UPPER.LHA", OrvaneTesting::picasso96Archive(upper)},
        {"pVision.lha", OrvaneTesting::pVisionArchive()},
        {"MiSTer_RTG.lha", OrvaneTesting::misterRTGArchive()}};
    for (const auto& [name, files] : archives) {
        OrvaneTesting::writeLha(dir / name, files);
        const auto tested = OrvaneTesting::runTool({"lhasa", "-t", (dir / name).string()}, "lhasa");
        EXPECT_EQ(tested.exitCode, 0) << name << tested.out << tested.err;
        // A passing test run says that the members are intact, not that all of them are there. The
        // listing is therefore searched for each path the archive was built from, spelled as in
        // the map.
        const auto listed = OrvaneTesting::runTool({"lhasa", "-l", (dir / name).string()}, "lhasa");
        for (const auto& [path, bytes] : files)
            EXPECT_NE(listed.out.find(path), std::string::npos) << name << ": " << path;
    }
    OrvaneTesting::makeAdf(dir / "icomp.adf", "Picasso96", rtgAdfFiles(OrvaneTesting::picasso96Archive()));
    const auto adf = OrvaneTesting::runTool({"unadf", "-lr", (dir / "icomp.adf").string()}, "unadf", 120,
                                            std::nullopt, dir.path());
    EXPECT_EQ(adf.exitCode, 0) << adf.err;
    EXPECT_NE(adf.out.find("Picasso96Install/Libs/Picasso96/rtg.library"), std::string::npos) << adf.out;
}

TEST(StepsRTGArchive, LooksLikeADFByExtensionOrBootBlockMark) {
    TempDir dir;
    struct Case {
        std::string name;
        std::optional<std::string> content; // nothing: no file
        bool adf;
    };
    // The mark is "DOS" plus one byte: 1, 3 and 7 pass in these tests, 8 does not, and three bytes
    // alone are too short. The extension wins without a look at the content, even for a file that
    // does not exist. The lengths are given explicitly: "DOS\x03rest" is 3 + 1 + 4 = 8 bytes.
    const std::vector<Case> cases = {
        {"disk.ADF", std::string("no floppy at all"), true},
        {"missing.adf", std::nullopt, true},
        {"disk.img", std::string("DOS\x03rest", 8), true},
        {"disk.img", std::string("DOS\x07", 4), true},
        {"archive.lha", std::string("DOS\x08rest", 8), false},
        {"short.bin", std::string("DOS"), false},
        {"missing.bin", std::nullopt, false},
        {"lha.bin", std::string("\x2a\x5f-lh5-"), false},
    };
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        // "disk.img" occurs twice and the "missing" names must not exist, so each round starts
        // without the file. Removing a file that is not there is no error.
        fs::remove(file);
        if (c.content)
            OrvaneTesting::writeText(file, *c.content);
        EXPECT_EQ(looksLikeADF(file), c.adf) << c.name;
    }
}

// LHA archives and iComp floppies unpack to their Picasso96 folder; everything else to nothing,
// and nothing lands outside the destination.
TEST(StepsRTGArchive, ExtractArchiveFindsThePicasso96FolderOrNothing) {
    TempDir dir;
    const auto p96 = OrvaneTesting::picasso96Archive();
    // Drawer "Picasso96" in the floppy's root: its copy in "_adf", nothing unpacked.
    OrvaneTesting::makeAdf(dir / "drawer.adf", "P96",
                           rtgAdfFiles({{"Picasso96/Libs/rtg.library", rtgBytesOf("x")}}));
    // Two archives in a drawer: the one named for Picasso96 goes into the destination itself.
    OrvaneTesting::makeAdf(
        dir / "nested.adf", "P96Install",
        {{"Install/Other.lha", OrvaneTesting::lhaArchive({{"Picasso96Other/x", rtgBytesOf("o")}})},
         {"Install/Picasso96.lha", OrvaneTesting::lhaArchive(p96)}});
    fs::copy_file(dir / "drawer.adf", dir / "floppy.img"); // "DOS" and 0x01: a floppy by its mark
    OrvaneTesting::writeLha(dir / "p96.lha", p96);
    // The folder's name is matched with its capitals here: "picasso96" is unpacked and stays in
    // the destination, but it is not returned as the root.
    OrvaneTesting::writeLha(dir / "lower.lha", {{"picasso96/Libs/rtg.library", rtgBytesOf("x")}});
    // Three entries begin with "Picasso96". The plain file sorts first but is no folder, and of
    // the two folders the alphabetically first, Picasso96A, is expected although Picasso96Z stands
    // first in this list.
    OrvaneTesting::writeLha(dir / "two.lha", {{"Picasso96Z/a", rtgBytesOf("z")},
                                              {"Picasso96A/a", rtgBytesOf("a")},
                                              {"Picasso96", rtgBytesOf("a file, passed over")}});
    // The extension alone sends this file and the next down the floppy path, where reading fails.
    // The result is no root, with the "_adf" folder left behind.
    OrvaneTesting::writeText(dir / "GARBAGE.ADF", "no floppy");
    OrvaneTesting::writeText(dir / "short.adf", std::string(1000, 'x'));
    OrvaneTesting::writeText(dir / "broken.lha", "not an archive");
    // A floppy whose drawer holds the Picasso96 folder and an entry named "..".
    OrvaneTesting::makeAdf(dir / "dots.adf", "P96",
                           {{"Picasso96/x", rtgBytesOf("x")}, {"escape", rtgBytesOf("outside?")}});
    // Joined to the unpack folder, this name would mean "out-dots.adf" itself, one level above
    // "_adf". The bytes "outside?" occur in no other file, so the walk further down can recognise
    // the entry wherever it was written. The floppy yields no root even though its Picasso96
    // folder is sound.
    OrvaneTesting::renameAdfRootEntry(dir / "dots.adf", "escape", "..");
    fs::create_directory(dir / "folder.lha");

    // A case gives both the returned root and the names left at the top of the destination,
    // because a failed archive may still leave something there: "lower.lha" has no root but leaves
    // one folder.
    struct Case {
        std::string archive;
        std::optional<std::string> root; // relative to the destination
        std::vector<std::string> destination;
    };
    const std::vector<Case> cases = {
        {"drawer.adf", "_adf/Picasso96", {"_adf"}},
        {"nested.adf", "Picasso96Install", {"Picasso96Install", "_adf"}},
        {"floppy.img", "_adf/Picasso96", {"_adf"}},
        {"p96.lha", "Picasso96Install", {"Picasso96Install"}},
        {"lower.lha", std::nullopt, {"picasso96"}},
        {"two.lha", "Picasso96A", {"Picasso96", "Picasso96A", "Picasso96Z"}},
        {"GARBAGE.ADF", std::nullopt, {"_adf"}},
        {"short.adf", std::nullopt, {"_adf"}},
        {"broken.lha", std::nullopt, {}},
        {"dots.adf", std::nullopt, {"_adf"}},
        {"folder.lha", std::nullopt, {}},
        {"missing.lha", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // Each archive gets a folder of its own that does not exist yet. Listing it after the call
        // works just when extractArchive has created it, which holds for broken and missing
        // archives too.
        const fs::path destination = dir / ("out-" + c.archive);
        const auto root = P96InstallStep::extractArchive(dir / c.archive, destination);
        EXPECT_EQ(root, c.root ? std::optional(destination / *c.root) : std::nullopt);
        EXPECT_EQ(rtgNamesIn(destination), c.destination);
    }
    // The entry named ".." stayed inside the floppy's copy.
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        if (entry.is_regular_file() && OrvaneTesting::readFile(entry.path()) == rtgBytesOf("outside?"))
            EXPECT_EQ(entry.path().parent_path(), dir / "out-dots.adf/_adf") << entry.path();
    const auto rtg = std::find_if(p96.begin(), p96.end(), [](const auto& file) {
        return file.first == "Picasso96Install/Libs/Picasso96/rtg.library";
    });
    ASSERT_NE(rtg, p96.end());
    // This file went through two unpackings, first out of the floppy and then out of the LHA
    // archive inside it, and must come out with the same bytes.
    EXPECT_EQ(OrvaneTesting::readFile(dir / "out-nested.adf/Picasso96Install/Libs/Picasso96/rtg.library"),
              rtg->second);
}

TEST(StepsRTGArchive, FindPicasso96ArchivePrefersItsNameInAnyCase) {
    TempDir dir;
    // With no archive named for Picasso96, another LHA-type archive is accepted, here by its
    // upper-case .LZH extension. The readme beside it is passed over.
    OrvaneTesting::writeText(dir / "a/Tools.LZH", "lzh");
    OrvaneTesting::writeText(dir / "a/readme", "text");
    EXPECT_EQ(findPicasso96Archive(dir.path()), dir / "a/Tools.LZH");
    OrvaneTesting::writeText(dir / "b/c/PICASSO96.lha", "lha");
    // The named archive wins although it lies deeper and in a later folder than Tools.LZH, which
    // is still present.
    EXPECT_EQ(findPicasso96Archive(dir.path()), dir / "b/c/PICASSO96.lha");
    // A folder that does not exist, or a path that is a file, gives an empty result and no
    // exception.
    EXPECT_EQ(findPicasso96Archive(dir / "missing"), std::nullopt);
    EXPECT_EQ(findPicasso96Archive(dir / "a/readme"), std::nullopt);
}

TEST(StepsRTGArchive, ToolTypeFilesInTheirThreeForms) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::string> toolTypes;
    };
    // Blank and comment lines go, but the spaces around a kept line stay. A known column name in
    // the first line selects that column, and empty cells are skipped: "filled;" adds nothing.
    // New-Value beats ToolType although it stands second. Without a header the first filled cell
    // of a row counts, so ";;GAMMA;x" gives GAMMA.
    const std::vector<Case> cases = {
        {"plain list",
         "VC4_LEGACY_ID\r\n# a comment\r\n\r\n  BOARDTYPE=x  \r\n",
         {"VC4_LEGACY_ID", "  BOARDTYPE=x  "}},
        {"plain with CR only", "ONE\r;skip\rTWO", {"ONE", "TWO"}},
        {"no-break spaces only", "\xC2\xA0\t\n\xE3\x80\x80#x\nA", {"A"}},
        {"column mode", "Name;NewValue\nfirst;VC4_LEGACY_ID\nfilled;\n", {"VC4_LEGACY_ID"}},
        {"column header in any spelling", "\"Tool Type\";Other\nA;B\n", {"A"}},
        {"first key wins", "ToolType;New-Value\nold;new\n", {"new"}},
        {"headerless", "ALPHA;x\nBETA;y\n", {"ALPHA", "BETA"}},
        {"one line beginning with ;", ";;GAMMA;x", {"GAMMA"}},
        {"header alone: no rows, so the header is data", "ToolType;Comment\n", {"ToolType"}},
        {"header alone, headerless", "DELTA;note", {"DELTA"}},
        {"UTF-8 mark dropped", "\xEF\xBB\xBFONE\nTWO", {"ONE", "TWO"}},
        {"UTF-8 mark read as Latin-1 stays", "\xC3\xAF\xC2\xBB\xC2\xBFONE", {"\xC3\xAF\xC2\xBB\xC2\xBFONE"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P96InstallStep::readToolTypeTable(c.text), c.toolTypes) << c.name;
}

TEST(StepsRTGArchive, VersionNumberAfterAMarker) {
    using Version = P96InstallStep::Version;
    // The marker ends in a space, and the number must follow directly. That is why the buffer
    // "rtg.library" without the space has no version.
    const std::string marker = "rtg.library ";
    struct Case {
        std::string buffer;
        std::optional<Version> version;
    };
    // A marker without a digit behind it does not end the search: after "v2" the second marker
    // gives 40. A missing minor number counts as 0, and numbers too large for 64 bits stop at
    // INT64_MAX instead of wrapping. The last buffer needs its length, 1 + 16 + 1 = 18 bytes,
    // because it begins with a NUL.
    const std::vector<Case> cases = {
        {"$VER: rtg.library 40.5 (1.2.2020)", Version{40, 5}},
        {"rtg.library v2 ... rtg.library 40 rest", Version{40, 0}},
        {"xx rtg.library 41.", Version{41, 0}},
        {"rtg.library 41", Version{41, 0}},
        {"rtg.library 4", Version{4, 0}},
        {"at the very end: rtg.library ", std::nullopt},
        {"rtg.library ", std::nullopt},
        {"rtg.library", std::nullopt},
        {"rtg.library 123456789012345678901234567890.7", Version{INT64_MAX, 7}},
        {"rtg.library 9223372036854775807.99999999999999999999", Version{INT64_MAX, INT64_MAX}},
        {std::string("\0rtg.library 42.1\0", 18), Version{42, 1}},
    };
    for (const auto& c : cases) {
        const auto bytes = rtgBytesOf(c.buffer);
        EXPECT_EQ(P96InstallStep::libraryVersion(bytes, marker), c.version) << c.buffer;
    }
    // An empty marker would match at every position, so it finds nothing, even though the buffer
    // holds a number.
    EXPECT_EQ(P96InstallStep::libraryVersion(rtgBytesOf("rtg 40"), ""), std::nullopt);
}

TEST(StepsRTGArchive, ResolveCaseInsensitiveFollowsTheDisksSpelling) {
    TempDir dir;
    OrvaneTesting::writeText(dir / "Libs/Picasso96/rtg.library", "x");
    EXPECT_EQ(resolveCaseInsensitive(dir / "libs/picasso96/RTG.LIBRARY"), dir / "Libs/Picasso96/rtg.library");
    EXPECT_EQ(resolveCaseInsensitive(dir / "Libs/Picasso96"), dir / "Libs/Picasso96");
    // The path is resolved one component at a time: "LIBS" takes the disk's spelling, and from the
    // first unknown component on the rest stays as asked.
    EXPECT_EQ(resolveCaseInsensitive(dir / "LIBS/nothing/rtg.library"), dir / "Libs/nothing/rtg.library");
    EXPECT_EQ(resolveCaseInsensitive(dir / "missing/Libs"), dir / "missing/Libs");
    EXPECT_EQ(resolveCaseInsensitive("/"), fs::path("/"));
    // An exact match of a component wins over another spelling beside it.
    OrvaneTesting::writeText(dir / "libs/picasso96/rtg.library", "y");
    // Now "Libs" and "libs" both exist, which takes a host file system that tells them apart.
    // "libs" matches exactly and is followed, and below it "PICASSO96" is still resolved to
    // "picasso96".
    EXPECT_EQ(resolveCaseInsensitive(dir / "libs/PICASSO96/rtg.library"), dir / "libs/picasso96/rtg.library");
}

TEST(StepsRTGArchive, SharewareComesThroughTheDownloadCache) {
    StepHarness::StepDownloads downloads;
    std::vector<std::string> logged;
    const BuildLog log = [&](const std::string& line) { logged.push_back(line); };
    try {
        // With the second flag set and nothing cached, the call must throw. The failure on the
        // next line catches a call that returns instead, and the handler checks that the error
        // names the item and its file in the cache.
        P96InstallStep::obtainSharewareArchive({true, true}, log);
        ADD_FAILURE() << "offline with an empty cache";
    } catch (const EngineDownloadError& error) {
        EXPECT_EQ(error.kind(), EngineDownloadError::Case::offlineMiss);
        EXPECT_EQ(error.logicalID(), "picasso96-shareware");
        EXPECT_EQ(error.cacheKey(), "Picasso96-shareware.lha");
    }
    const auto archive = OrvaneTesting::lhaArchive(OrvaneTesting::picasso96Archive());
    downloads.serve("/driver/video/Picasso96.lha", archive);
    const fs::path file = P96InstallStep::obtainSharewareArchive({true, false}, log);
    EXPECT_EQ(file.filename(), "Picasso96-shareware.lha");
    EXPECT_EQ(OrvaneTesting::readFile(file), archive);
    // The same offline policy that failed above now succeeds, because the download in between
    // filled the cache.
    EXPECT_EQ(P96InstallStep::obtainSharewareArchive({true, true}, log), file);
    // Three calls make one request: the first was offline, the second fetched the file and the
    // third read the cache.
    EXPECT_EQ(downloads.requests("/driver/video/Picasso96.lha"), 1);
}
