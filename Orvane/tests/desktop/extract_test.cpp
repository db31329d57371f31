// Unpacking archives and floppy images beside themselves, checked against lhasa and unadf.

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>

#include "Orvane/core/commandline/ExtractCommand.hpp"
#include "Orvane/core/desktop/AmigaExtractService.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "diskkit/archives/LHACRC16.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/JLha.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedTimeZone.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

namespace fs = std::filesystem;
using namespace OrvaneTesting;
using Orvane::AmigaExtractService;

namespace {

Bytes text(const std::string& value) {
    return Bytes(value.begin(), value.end());
}

// The archive is unpacked into a folder beside it, so a test works on a copy and the folder of
// fixtures stays as it is. copy_file throws when the target exists, so one folder cannot take two
// fixtures of the same file name.
fs::path copyFixture(const std::string& relative, const fs::path& folder) {
    const fs::path target = folder / fs::path(relative).filename();
    fs::copy_file(fixturePath(relative), target);
    return target;
}

// Our names are UTF-8; unadf writes the Latin-1 bytes the disk holds.
std::map<std::string, std::string> asLatin1Names(const std::map<std::string, std::string>& listing) {
    // Only the names are converted; the kinds are passed through. The result is again a map by
    // path, so it can be compared directly with the listing of what unadf wrote.
    std::map<std::string, std::string> converted;
    for (const auto& [path, kind] : listing) {
        const Bytes latin1 = DiskKit::amigaLatin1Bytes(path);
        converted.emplace(std::string(latin1.begin(), latin1.end()), kind);
    }
    return converted;
}

void writeOneFileArchive(const fs::path& archive, const std::string& member, const std::string& content) {
    DiskKit::LHAWriter writer;
    writer.addFile(member, text(content));
    writeFile(archive, writer.finish());
}

// A stored (-lh0-) level-0 member, written by hand: our writer refuses names such as "..".
Bytes storedLhaMember(const std::string& name, const std::string& content) {
    // Builds the member front to back and fills in the first two bytes last, as they describe what
    // follows them. The result is one member only: a caller joins as many as it wants and then
    // adds a zero byte, which ends the archive.
    const Bytes data = text(content);
    Bytes header{0, 0, '-', 'l', 'h', '0', '-'};
    // Three little-endian 32-bit fields: the packed size, the original size and the date. The
    // sizes are equal because a stored member is not compressed, and the date is left at 0.
    for (const uint32_t field : {uint32_t(data.size()), uint32_t(data.size()), 0u})
        for (int shift = 0; shift < 32; shift += 8)
            header.push_back(uint8_t(field >> shift));
    header.insert(header.end(), {0x20, 0, uint8_t(name.size())});
    header.insert(header.end(), name.begin(), name.end());
    const uint16_t crc = DiskKit::lhaCRC16(data);
    header.insert(header.end(), {uint8_t(crc), uint8_t(crc >> 8)});
    // The header size does not count its own byte or the checksum after it. For the name ".." the
    // header is 26 bytes long and the field says 24. It is a single byte, so a name may have at
    // most 233 bytes.
    header[0] = uint8_t(header.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < header.size(); ++i)
        sum = uint8_t(sum + header[i]);
    // The checksum is the sum, modulo 256, of the bytes from the third on. It has to be taken once
    // the name and the CRC are in place and before the data is appended, as the data is not part
    // of the header.
    header[1] = sum;
    header.insert(header.end(), data.begin(), data.end());
    return header;
}

// A directory is read in no fixed order, so the names are sorted before they are compared. Only
// the folder's own entries are listed, not what lies below them.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ExtractPeer, FloppiesUnpackLikeUnadf) {
    for (const char* name : {"adf-dos0-ofs.adf", "adf-dos1-ffs-boot.adf", "adf-dos2-ofs-intl.adf",
                             "adf-dos3-ffs-intl.adf", "adf-dos5-ffs-dc.adf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path image = copyFixture(std::string("amiga/") + name, dir.path());
        const fs::path folder = AmigaExtractService::extract(image);
        // The folder lies beside the image and has its name without the extension.
        EXPECT_EQ(folder, image.parent_path() / image.stem());

        const fs::path reference = dir / "unadf-out";
        fs::create_directories(reference);
        const auto result = runTool({"unadf", image.string(), "-d", reference.string()}, "unadf", 60);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The names and kinds have to agree in both directions: an entry that only one of the two
        // tools produced makes the maps differ.
        EXPECT_EQ(asLatin1Names(treeListing(folder)), treeListing(reference));
    }
}

TEST(Extract, LongNameFloppiesMatchTheirManifest) {
    for (const char* name : {"adf-dos6-ofs-ln.adf", "adf-dos7-ffs-ln.adf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path folder =
            AmigaExtractService::extract(copyFixture(std::string("amiga/") + name, dir.path()));
        // The expected tree comes from the manifest kept with the fixture, so this test needs no
        // other tool.
        EXPECT_EQ(treeListing(folder), manifestListing(std::string("amiga/") + name));
    }
}

TEST(ExtractPeer, JlhaArchiveWithFoldersUnpacksLikeLhasa) {
    TempDir dir;
    const fs::path source = dir / "source";
    fs::create_directories(source / "Docs" / "Deep");
    fs::create_directories(source / "C");
    writeFile(source / "C" / "Tool", pseudoRandomBytes(70000, 3));
    writeText(source / "Docs" / "read me.txt", std::string(5000, 'a') + "the end\n");
    writeText(source / "Docs" / "Deep" / "notes.txt", "deep\n");
    // The extension is in capitals on purpose: the type must be recognised and the extension
    // removed whatever its case, which gives the folder "Pack".
    const fs::path archive = dir / "Pack.LHA";
    jlhaPack(source, {"C/Tool", "Docs/read me.txt", "Docs/Deep/notes.txt"}, {{archive, "-lh5-", 2}});

    const fs::path folder = AmigaExtractService::extract(archive);
    EXPECT_EQ(folder, dir / "Pack");

    const fs::path reference = dir / "lhasa-out";
    fs::create_directories(reference);
    // No target is named on the command line, so lhasa is started in the reference folder and
    // unpacks there.
    const auto result = runTool({"lhasa", "-xq", archive.string()}, "lhasa", 60, std::nullopt, reference);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto ours = treeListing(folder);
    EXPECT_EQ(ours, treeListing(reference));
    // Guards against two listings that agree because both lack the nested file.
    EXPECT_EQ(ours.count("Docs/Deep/notes.txt"), 1u);
}

namespace {

// The modification second of every file below `root`, by its path there.
std::map<std::string, int64_t> fileDates(const fs::path& root) {
    // Folders are left out, and times are cut to whole seconds. The keys are paths relative to
    // `root`, so trees unpacked in different places can be compared.
    std::map<std::string, int64_t> dates;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (entry.is_regular_file() && ::stat(entry.path().c_str(), &st) == 0)
            dates[fs::relative(entry.path(), root).string()] = st.st_mtim.tv_sec;
    }
    return dates;
}

// The date of every file `unadf -lr` lists, read as the UTC calendar time the fields give: an
// Amiga date carries no zone, and the kit neither adds one nor takes one off.
std::map<std::string, int64_t> unadfFileDates(const fs::path& image) {
    const auto listed = runTool({"unadf", "-lr", image.string()}, "unadf", 60);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    std::map<std::string, int64_t> dates;
    // A file line holds the size, the date as year, month and day, the time, two blanks and the
    // name. The last character must not be a slash, which passes over folders, and lines of any
    // other form are passed over as well.
    const std::regex fileLine(R"(^\s*\d+\s+(\d+)/(\d+)/(\d+)\s+(\d+):(\d+):(\d+)  (.*[^/])$)");
    std::istringstream lines(listed.out);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, fileLine))
            continue;
        std::tm fields{};
        // std::tm counts years from 1900 and months from 0, so 2024/03/05 becomes year 124 and
        // month 2.
        fields.tm_year = std::stoi(m[1]) - 1900;
        fields.tm_mon = std::stoi(m[2]) - 1;
        fields.tm_mday = std::stoi(m[3]);
        fields.tm_hour = std::stoi(m[4]);
        fields.tm_min = std::stoi(m[5]);
        fields.tm_sec = std::stoi(m[6]);
        // timegm reads the fields as UTC and ignores the process's time zone; mktime would shift
        // them by the zone the test has set.
        dates[m[7]] = ::timegm(&fields);
    }
    return dates;
}

} // namespace

// Each unpacked file carries its member's date, as lhasa gives it to its own files and as unadf
// lists it: MS-DOS local time at LHA level 0, Unix time at level 2, the Amiga's calendar fields
// on a floppy. The zone puts local and UTC days apart, so a date read in the wrong zone shows.
TEST(ExtractPeer, UnpackedFilesKeepTheirMembersDates) {
    // Set before anything is unpacked. New York is four or five hours behind UTC, so a date read
    // in the wrong zone is off by 14400 or 18000 seconds and cannot pass as equal.
    const ScopedTimeZone inZone("America/New_York");
    for (const char* fixture :
         {"lha/lha-lh5-level0.lzh", "lha/lha-lh5-level2.lzh", "amiga/adf-dos3-ffs-intl.adf"}) {
        SCOPED_TRACE(fixture);
        TempDir dir;
        const fs::path input = copyFixture(fixture, dir.path());
        std::ostringstream out, err;
        // The command is called as a function, so it runs in this process and under the zone set
        // above.
        ASSERT_EQ(Orvane::runExtractCommand({input.string()}, out, err), 0) << err.str();
        const auto ours = fileDates(input.parent_path() / input.stem());

        if (input.extension() == ".adf") {
            // unadf lists the Latin-1 names the disk holds; ours are UTF-8.
            std::map<std::string, int64_t> byDiskName;
            for (const auto& [path, date] : ours) {
                const Bytes latin1 = DiskKit::amigaLatin1Bytes(path);
                byDiskName.emplace(std::string(latin1.begin(), latin1.end()), date);
            }
            EXPECT_EQ(byDiskName, unadfFileDates(input));
        } else {
            const fs::path byLhasa = dir / "lhasa-out";
            fs::create_directories(byLhasa);
            const auto result = runTool({"lhasa", "-xq", input.string()}, "lhasa", 60, std::nullopt, byLhasa);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(ours, fileDates(byLhasa));
        }
        // Two empty maps would be equal as well, so at least one file must have been unpacked.
        EXPECT_FALSE(ours.empty());
    }
}

TEST(Extract, DestinationNamesCountUpAndAreNeverReused) {
    TempDir dir;
    const fs::path archive = dir / "music.lha";
    writeOneFileArchive(archive, "tune.mod", "notes");

    // A plain file takes up the name just as a folder would. The count therefore starts at 2 on
    // the very first unpack, and the file must still have its text at the end.
    writeText(dir / "music", "a file in the way");
    EXPECT_EQ(AmigaExtractService::extract(archive), dir / "music 2");
    EXPECT_EQ(AmigaExtractService::extract(archive), dir / "music 3");
    // A dangling link is taken as occupied, never followed.
    fs::create_symlink(dir / "elsewhere", dir / "music 4");
    // An existence test that follows links would call "music 4" free, because the link's target is
    // missing. The link itself counts, so the next name is 5, and nothing may appear at the place
    // it points to.
    EXPECT_EQ(AmigaExtractService::extract(archive), dir / "music 5");
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(readFile(dir / "music 5" / "tune.mod"), text("notes"));
    EXPECT_EQ(readFile(dir / "music"), text("a file in the way"));

    makeAdf(dir / "Disk.ADF", "Disk", {{"S/Startup-Sequence", text("echo hi\n")}});
    EXPECT_EQ(AmigaExtractService::extract(dir / "Disk.ADF"), dir / "Disk");
    EXPECT_EQ(readFile(dir / "Disk" / "S" / "Startup-Sequence"), text("echo hi\n"));
}

TEST(Extract, AmigaNamesBecomeSafeHostNames) {
    TempDir dir;
    const fs::path image = dir / "odd.adf";
    // AmigaDOS takes "." and ".." as plain names (its parent is "/"): they are entries like any
    // other. ":" is a plain character on this computer; "/" is not, though a damaged volume may
    // hold it.
    makeAdf(image, "Odd",
            {{"colon", text("c")},
             {"dot", text("o")},
             {"up/inner", text("i")},
             {"slash", text("s")},
             {"keep", text("k")}});
    // The image is first made with harmless names and then renamed in place. Renaming the folder
    // "up" takes its content along, so "inner" is expected below "_..".
    renameAdfRootEntry(image, "colon", "a:b");
    renameAdfRootEntry(image, "dot", ".");
    renameAdfRootEntry(image, "up", "..");
    renameAdfRootEntry(image, "slash", "x/y");

    AmigaExtractService::EntryNotes notes;
    const fs::path folder = AmigaExtractService::extract(image, &notes);
    // "." and ".." get an underscore in front, the slash becomes an underscore, and the colon
    // stays. The order is that of plain string sorting, in which "_" comes before the small
    // letters.
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"_.", "_..", "a:b", "keep", "x_y"}));
    EXPECT_EQ(readFile(folder / "a:b"), text("c"));
    EXPECT_EQ(readFile(folder / "_.." / "inner"), text("i"));
    EXPECT_EQ(readFile(folder / "_."), text("o"));
    EXPECT_EQ(readFile(folder / "x_y"), text("s"));
    // The notes are copied into pairs and sorted, since a volume lists its entries in its own
    // order. "a:b" and "keep" do not occur, as they kept their names.
    std::vector<std::pair<std::string, std::string>> given;
    for (const auto& rename : notes.renamed)
        given.emplace_back(rename.sourcePath, rename.hostName);
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given,
              (std::vector<std::pair<std::string, std::string>>{{".", "_."}, {"..", "_.."}, {"x/y", "x_y"}}));
    EXPECT_TRUE(notes.leftOut.empty());
    // The parent folder holds only the image and the new folder, so the entry named ".." put
    // nothing above its own folder. The folder is "odd" after the file, not "Odd" after the
    // volume.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"odd", "odd.adf"}));
}

// What the host tree cannot hold is told by name, and the rest of the floppy arrives: a soft
// link, a hard link to a folder, a name another entry of the folder took. The desktop's unpack,
// its command and diskwright tell the same.
TEST(ExtractPeer, LinksAndClashesAreToldAndTheRestArrives) {
    TempDir dir;
    const fs::path image = dir / "linked.adf";
    makeAdf(image, "Linked", {{"readme.txt", text("r")}, {"Docs/notes", text("n\n")}, {"first", text("1")}});
    {
        // The inner block closes the volume, flushed, before the next helper changes the same
        // image file by its path.
        auto volume = DiskKit::FFSFileSystem::openADF(image, false);
        volume->createSoftLink("s", "readme.txt", {});
        volume->flush();
    }
    renameAdfRootEntry(image, "first", "..");
    // After the rename, ".." would be written as "_..", a name another file of this volume really
    // has. Whichever comes second gets "_..~2". Which one that is depends on the volume's order,
    // so the contents are compared as a set.
    makeAdf(dir / "clash.adf", "Clash", {{"first", text("1")}, {"_..", text("2")}});
    renameAdfRootEntry(dir / "clash.adf", "first", "..");

    const std::vector<fs::path> inputs{image, dir / "clash.adf"};
    const auto outcome = AmigaExtractService::extractAll(inputs);
    EXPECT_TRUE(outcome.failures.empty());
    // A soft link that is not made is an omission, not a failure: the floppy still counts as
    // extracted and the line says which entry is missing.
    EXPECT_EQ(outcome.leftOut,
              std::vector<std::string>{"linked.adf: soft link s \u2192 readme.txt: not made"});
    std::set<std::string> arrived;
    for (const auto& [path, kind] : treeListing(dir / "linked"))
        arrived.insert(path);
    EXPECT_EQ(arrived, (std::set<std::string>{"Docs", "Docs/notes", "_..", "readme.txt"}));
    EXPECT_EQ(readFile(dir / "linked" / "readme.txt"), text("r"));
    EXPECT_EQ(readFile(dir / "linked" / "Docs" / "notes"), text("n\n"));
    // Neither entry of the clash replaces the other.
    EXPECT_EQ((std::set<Bytes>{readFile(dir / "clash" / "_.."), readFile(dir / "clash" / "_..~2")}),
              (std::set<Bytes>{text("1"), text("2")}));
    // An entry left out makes the report a warning even though both images were unpacked. The
    // message is in the singular because only one entry is missing.
    const auto shown = AmigaExtractService::presentation(outcome, inputs);
    EXPECT_TRUE(shown.isWarning);
    EXPECT_EQ(shown.alertMessage, "An entry couldn’t be extracted");

    // The first unpack has taken the name "linked", so the command writes to "linked 2". Its
    // status is 1 because something is missing, although the folder was made and is printed.
    const auto run = runTool({ORVANE_EXTRACT_TOOL, image.string()}, "orvane-extract", 60);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (dir / "linked 2").string() + "\n");
    EXPECT_EQ(run.err, "orvane-extract: linked.adf: renamed ..: extracted as '_..'\n"
                       "orvane-extract: linked.adf: soft link s \u2192 readme.txt: not made\n");
    EXPECT_EQ(treeListing(dir / "linked 2"), treeListing(dir / "linked"));

    // This tool is given its target folder, so it does not count up names, but the tree it leaves
    // must be the same.
    const auto tool = runTool(
        {ORVANE_DISKWRIGHT, "adf", "extract", image.string(), (dir / "by-tool").string()}, "diskwright", 60);
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_NE(tool.err.find("\n  soft link s \u2192 readme.txt: not made\n"), std::string::npos) << tool.err;
    EXPECT_EQ(treeListing(dir / "by-tool"), treeListing(dir / "linked"));
}

// Files that all name one chain of data blocks: each is told as cross-linked, and what they write
// together stays within twice the volume, the rest told as left out; the other files arrive.
TEST(ExtractPeer, CrossLinkedFilesAreToldAndBounded) {
    TempDir dir;
    const fs::path image = dir / "shared.adf";
    // The file of 409600 bytes takes up nearly half of a floppy of 901120 bytes. Twenty more files
    // that share its blocks would come to more than 8 MB if each were written in full.
    std::vector<AdfFile> files{{"big", pseudoRandomBytes(400 * 1024, 7)}, {"readme", text("own data")}};
    std::vector<std::string> sharers;
    for (int i = 0; i < 20; ++i) {
        sharers.push_back("copy" + std::to_string(i));
        files.push_back({sharers.back(), text("x")});
    }
    makeAdf(image, "Shared", files);
    // From here on the twenty files name the data blocks of "big" instead of their own, so they
    // claim far more data than the volume can hold.
    shareAdfFileData(image, "big", sharers);

    const auto run = runTool({ORVANE_EXTRACT_TOOL, image.string()}, "orvane-extract", 60);
    EXPECT_EQ(run.exitCode, 1);
    int64_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "shared"))
        written += int64_t(entry.file_size());
    // The limit is 1802240 bytes. Four full copies are 1638400 bytes and fit; a fifth would make
    // 2048000.
    EXPECT_LE(written, 2 * 901120);
    EXPECT_EQ(readFile(dir / "shared" / "readme"), text("own data"));
    std::istringstream err(run.err);
    size_t crossLinked = 0, leftOut = 0;
    for (std::string line; std::getline(err, line);) {
        // Each comparison is added as 0 or 1, so the counters hold the number of matching lines.
        crossLinked += line.starts_with("orvane-extract: shared.adf: cross-linked ");
        leftOut += line.starts_with("orvane-extract: shared.adf: left out ") &&
                   line.ends_with(": not extracted: the files that share blocks have already written as much "
                                  "again as the volume holds");
    }
    // The first file to name the blocks is not cross-linked with any before it.
    EXPECT_EQ(crossLinked, sharers.size()) << run.err;
    // Each of the 21 files that share the blocks must be accounted for, either written or told as
    // left out. The whole division drops the 8 bytes of "readme": three copies would be 1228808
    // bytes, which gives 3 and calls for 18 lines.
    EXPECT_EQ(size_t(written) / (400 * 1024) + leftOut, sharers.size() + 1) << run.err;

    const auto tool = runTool(
        {ORVANE_DISKWRIGHT, "adf", "extract", image.string(), (dir / "by-tool").string()}, "diskwright", 60);
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_NE(tool.err.find(std::to_string(sharers.size()) + " cross-linked\n"), std::string::npos)
        << tool.err;
    EXPECT_EQ(treeListing(dir / "by-tool"), treeListing(dir / "shared"));
}

// An archive member whose name is no place inside the folder (".." or "." alone) cannot be
// unpacked; the rest is, and the user hears what is missing.
TEST(Extract, ArchiveMembersLeftOutAreReported) {
    TempDir dir;
    const fs::path archive = dir / "pack.lha";
    Bytes bytes = storedLhaMember("keep.txt", "k");
    for (const auto& member : {storedLhaMember("..", "up"), storedLhaMember(".", "here")})
        bytes.insert(bytes.end(), member.begin(), member.end());
    // The zero byte stands where the next member's header size would be and ends the archive.
    bytes.push_back(0);
    writeFile(archive, bytes);

    const std::vector<fs::path> inputs{archive};
    const auto outcome = AmigaExtractService::extractAll(inputs);
    // An archive that could not be unpacked in full is still listed as extracted; what is missing
    // is told separately.
    EXPECT_EQ(outcome.extracted, std::vector<fs::path>{dir / "pack"});
    const std::vector<std::string> leftOut{"pack.lha: left out ..: its name is no place inside the folder",
                                           "pack.lha: left out .: its name is no place inside the folder"};
    EXPECT_EQ(outcome.leftOut, leftOut);
    EXPECT_EQ(entriesOf(dir / "pack"), std::vector<std::string>{"keep.txt"});
    const auto shown = AmigaExtractService::presentation(outcome, inputs);
    EXPECT_TRUE(shown.isWarning);
    // Two entries are missing, so the message is in the plural, and the text holds one line for
    // each in the archive's order.
    EXPECT_EQ(shown.alertMessage, "Some entries couldn’t be extracted");
    EXPECT_EQ(shown.alertText, leftOut[0] + "\n" + leftOut[1]);

    // The command gives the same lines as the dialog with its own name in front. The second unpack
    // goes to "pack 2", and the status is 1 because members are missing.
    const auto run = runTool({ORVANE_EXTRACT_TOOL, archive.string()}, "orvane-extract", 60);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, (dir / "pack 2").string() + "\n");
    EXPECT_EQ(run.err, "orvane-extract: " + leftOut[0] + "\norvane-extract: " + leftOut[1] + "\n");
}

// A member whose stored path climbs out of the folder or starts at the top is written inside it,
// and the user hears where; a name holding a line feed is listed on one line, escaped.
TEST(ExtractPeer, FoldedPathsAndLineFeedsAreReportedOneALine) {
    TempDir dir;
    const fs::path archive = dir / "pack.lha";
    Bytes bytes;
    for (const auto& member : {storedLhaMember("../../x", "x"), storedLhaMember("/abs/y", "y"),
                               storedLhaMember("two\nlines.txt", "n")})
        bytes.insert(bytes.end(), member.begin(), member.end());
    bytes.push_back(0);
    writeFile(archive, bytes);
    // These lines are used for the dialog and for the command, so both must tell the same.
    // "../../x" loses the steps upwards and "/abs/y" its leading slash. The line feed is shown as
    // a backslash and an n in the report, while the file on disk has an underscore in its place.
    const std::vector<std::string> lines{
        "pack.lha: renamed ../../x: its path leads outside the folder; extracted as 'x'",
        "pack.lha: renamed /abs/y: its path leads outside the folder; extracted as 'abs/y'",
        "pack.lha: renamed two\\nlines.txt: extracted as 'two_lines.txt'"};

    const std::vector<fs::path> inputs{archive};
    const auto shown = AmigaExtractService::presentation(AmigaExtractService::extractAll(inputs), inputs);
    // Nothing is missing, the files only lie elsewhere or have other names, so this informs and
    // does not warn. For the same reason the command below ends with 0.
    EXPECT_FALSE(shown.isWarning);
    // The headline does not blame this computer for paths the archive made to climb out.
    EXPECT_EQ(shown.alertMessage,
              "Some entries were extracted under other names or paths; each line says why");
    EXPECT_EQ(shown.alertText, lines[0] + "\n" + lines[1] + "\n" + lines[2]);
    EXPECT_EQ(readFile(dir / "pack" / "x"), text("x"));
    EXPECT_EQ(readFile(dir / "pack" / "abs" / "y"), text("y"));
    EXPECT_EQ(readFile(dir / "pack" / "two_lines.txt"), text("n"));

    const auto run = runTool({ORVANE_EXTRACT_TOOL, archive.string()}, "orvane-extract", 60);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "orvane-extract: " + lines[0] + "\norvane-extract: " + lines[1] +
                           "\norvane-extract: " + lines[2] + "\n");
    // Besides the archive there are only the two folders: no member was written beside or above
    // them.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"pack", "pack 2", "pack.lha"}));
    EXPECT_EQ(treeListing(dir / "pack 2"), treeListing(dir / "pack"));
}

TEST(Extract, BrokenInputLeavesNoFolder) {
    TempDir dir;
    writeText(dir / "page.lha", "<!DOCTYPE html><html><body>Not found</body></html>\n");
    const fs::path truncated = dir / "short.adf";
    makeAdf(truncated, "Short", {{"file", text("x")}});
    // What is left is 4096 bytes, 8 blocks of 512. The root block of such a floppy is block 880,
    // in the middle, so it is cut away with the rest.
    fs::resize_file(truncated, 4096);
    writeFile(dir / "empty.adf", {});

    const std::vector<fs::path> inputs{dir / "page.lha", truncated, dir / "empty.adf"};
    const auto outcome = AmigaExtractService::extractAll(inputs);
    EXPECT_TRUE(outcome.extracted.empty());
    // One failure for each input and in the order of the inputs: a broken file does not stop the
    // ones after it.
    ASSERT_EQ(outcome.failures.size(), 3u);
    EXPECT_TRUE(outcome.failures[0].starts_with("page.lha: ")) << outcome.failures[0];
    EXPECT_TRUE(outcome.failures[1].starts_with("short.adf: ")) << outcome.failures[1];
    // Only the inputs are there. A failed unpack leaves behind neither an empty folder nor a
    // half-filled one.
    EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{"empty.adf", "page.lha", "short.adf"}));
}

TEST(Extract, BatchOutcomeIsPresentedAsOneReport) {
    TempDir dir;
    writeOneFileArchive(dir / "a.lha", "x.txt", "x");
    writeText(dir / "b.zip", "zip");
    writeText(dir / "c.ZIP", "zip");
    writeText(dir / "README", "no extension");
    // The literal is split because a hex escape takes all the hex digits that follow: in one
    // piece, the b would be read as part of the number after \x.
    writeOneFileArchive(dir / "r.lha",
                        "a\x07"
                        "b",
                        "r");
    writeOneFileArchive(dir / "tab.lha", "a\tb", "t");
    makeAdf(dir / "two.adf", "Two", {{"one", text("1")}, {"two", text("2")}});
    renameAdfRootEntry(dir / "two.adf", "one", "..");
    renameAdfRootEntry(dir / "two.adf", "two", "x/y");
    Bytes up = storedLhaMember("../x", "u");
    up.push_back(0);
    writeFile(dir / "up.lha", up);

    struct Case {
        std::vector<std::string> files;
        std::vector<std::string> revealed;
        bool warning;
        std::string message;
        std::string text;
    };
    // The cases share one folder and run in this order. "a.lha" is unpacked in the first and again
    // in the fourth, where the folder is therefore "a 2". The message depends on how many inputs
    // failed: one of one, all of several, or some of them. The extension is quoted as written,
    // ".ZIP" in capitals, and a name without one gives a lone ".".
    const std::vector<Case> cases{
        {{"a.lha", "b.zip"},
         {"a"},
         true,
         "Some archives couldn’t be extracted",
         "b.zip: Unsupported archive type: .zip"},
        {{"c.ZIP"}, {}, true, "Couldn’t extract the archive", "c.ZIP: Unsupported archive type: .ZIP"},
        {{"b.zip", "README"},
         {},
         true,
         "Couldn’t extract the archives",
         "b.zip: Unsupported archive type: .zip\nREADME: Unsupported archive type: ."},
        {{"a.lha"}, {"a 2"}, false, "", ""},
        // Renames alone inform, listed escaped; with failures they follow them.
        {{"r.lha"},
         {"r"},
         false,
         "An entry was extracted under another name, as this computer cannot hold its own",
         "r.lha: renamed a\\x07b: extracted as 'a_b'"},
        // A tab in a name would push the rest of its line into another column of the box.
        {{"tab.lha"},
         {"tab"},
         false,
         "An entry was extracted under another name, as this computer cannot hold its own",
         "tab.lha: renamed a\\tb: extracted as 'a_b'"},
        // A path that climbs out is told as such, not as a name this computer cannot hold.
        {{"up.lha"},
         {"up"},
         false,
         "An entry was extracted inside the folder, as its path leads outside it",
         "up.lha: renamed ../x: its path leads outside the folder; extracted as 'x'"},
        {{"two.adf", "b.zip"},
         {"two"},
         true,
         "Some archives couldn’t be extracted",
         "b.zip: Unsupported archive type: .zip\ntwo.adf: renamed ..: extracted as '_..'\n"
         "two.adf: renamed x/y: extracted as 'x_y'"},
    };
    for (const auto& c : cases) {
        std::vector<fs::path> inputs;
        for (const auto& file : c.files)
            inputs.push_back(dir / file);
        const auto shown = AmigaExtractService::presentation(AmigaExtractService::extractAll(inputs), inputs);
        std::vector<fs::path> revealed;
        for (const auto& folder : c.revealed)
            revealed.push_back(dir / folder);
        EXPECT_EQ(shown.revealFolders, revealed);
        // A clean run has an empty message and shows no alert at all, only the new folder.
        EXPECT_EQ(shown.showAlert, !c.message.empty());
        EXPECT_EQ(shown.isWarning, c.warning);
        EXPECT_EQ(shown.alertMessage, c.message);
        EXPECT_EQ(shown.alertText, c.text);
        // Short lists stand complete in the text, so the details stay empty.
        EXPECT_EQ(shown.alertDetails, "");
    }
    // An input of an unsupported type is refused before a folder is made for it.
    EXPECT_FALSE(fs::exists(dir / "b"));

    // A long list is cut in the text and given whole in the details.
    AmigaExtractService::Outcome many;
    many.extracted.push_back(dir / "big");
    std::string all;
    // One line more than the text may hold, so the list has to be cut.
    for (size_t i = 0; i <= AmigaExtractService::alertTextMaxLines; ++i) {
        many.renamed.push_back("big.adf: renamed " + std::to_string(i) + ":: extracted as '" +
                               std::to_string(i) + "_'");
        all += (i > 0 ? "\n" : "") + many.renamed.back();
    }
    const auto shown = AmigaExtractService::presentation(many, {dir / "big.adf"});
    EXPECT_EQ(shown.alertDetails, all);
    // The notice takes a line itself, so one line less than the limit is kept and two are dropped.
    // With a limit of 10 there would be 11 lines: 0 to 8 are shown, then the notice for 9 and 10.
    // The search includes the colon after the number, so that 1 is not found in 11, and the cut
    // falls just after a line break.
    const size_t kept = AmigaExtractService::alertTextMaxLines - 1;
    EXPECT_EQ(shown.alertText, all.substr(0, all.find("big.adf: renamed " + std::to_string(kept) + ":")) +
                                   "…and 2 more (see the details)");
}

// An entry given another host name than its own is listed, escaped, by the command that made it,
// for floppy images as for archives; the unpack itself succeeds.
TEST(ExtractPeer, CommandListsEachRename) {
    TempDir dir;
    const fs::path image = dir / "odd.adf";
    makeAdf(image, "Odd",
            {{"slash", text("c")}, {"bell", text("b")}, {"up", text("u")}, {"keep", text("k")}});
    renameAdfRootEntry(image, "slash", "a/b");
    // An escape sequence as a file name. A terminal would act on it if it were printed raw, so the
    // report must show the control bytes as \x1b and \x07, while the host name has underscores in
    // their place.
    renameAdfRootEntry(image, "bell", "t\x1b]0;x\x07");
    renameAdfRootEntry(image, "up", "..");
    writeOneFileArchive(dir / "arc.lha", "m\x1b[31m.txt", "m");

    const auto run =
        runTool({ORVANE_EXTRACT_TOOL, image.string(), (dir / "arc.lha").string()}, "orvane-extract", 60);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The folders are printed one to a line in the order of the arguments.
    EXPECT_EQ(run.out, (dir / "odd").string() + "\n" + (dir / "arc").string() + "\n");
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end()); // a volume lists a folder in its own order
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "orvane-extract: arc.lha: renamed m\\x1b[31m.txt: extracted as 'm_[31m.txt'",
                         "orvane-extract: odd.adf: renamed ..: extracted as '_..'",
                         "orvane-extract: odd.adf: renamed a/b: extracted as 'a_b'",
                         "orvane-extract: odd.adf: renamed t\\x1b]0;x\\x07: extracted as 't_]0;x_'",
                     }));
    // The replacement names from the report must be the real names on disk, with the contents of
    // the entries they belong to.
    EXPECT_EQ(readFile(dir / "odd" / "t_]0;x_"), text("b"));
    EXPECT_EQ(readFile(dir / "odd" / "keep"), text("k"));
    EXPECT_EQ(readFile(dir / "arc" / "m_[31m.txt"), text("m"));
}

TEST(ExtractPeer, CommandPrintsFoldersAndFailures) {
    TempDir dir;
    writeOneFileArchive(dir / "a.lzh", "x.txt", "x");
    writeText(dir / "b.zip", "zip");

    const auto mixed = runTool({ORVANE_EXTRACT_TOOL, (dir / "a.lzh").string(), (dir / "b.zip").string()},
                               "orvane-extract", 60);
    // One failed input is enough for status 1, yet the other archive is unpacked and its folder
    // printed. Folders go to standard output and failures to the error output, so a script can
    // read the folders alone.
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.out, (dir / "a").string() + "\n");
    // Each failure on one line with its reason, as a terminal tool reports.
    EXPECT_EQ(mixed.err, "orvane-extract: b.zip: Unsupported archive type: .zip\n");
    EXPECT_EQ(readFile(dir / "a" / "x.txt"), text("x"));

    const auto none = runTool({ORVANE_EXTRACT_TOOL}, "orvane-extract", 60);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "No files to extract.\n");

    std::ostringstream out, err;
    EXPECT_EQ(Orvane::runExtractCommand({(dir / "a.lzh").string()}, out, err), 0);
    // The first call made "a", so this one in the same folder makes "a 2". The check for "a 3"
    // further down relies on both.
    EXPECT_EQ(out.str(), (dir / "a 2").string() + "\n");
    EXPECT_EQ(err.str(), "");

    // Options: help and the version are answers, not files; "--" makes a dashed name a file.
    const auto help = runTool({ORVANE_EXTRACT_TOOL, "--help"}, "orvane-extract", 60);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, Orvane::extractUsageText());
    const auto version = runTool({ORVANE_EXTRACT_TOOL, "--version"}, "orvane-extract", 60);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "orvane-extract " + BuildKit::appVersion() + "\n");
    // An unknown option ends the command before it touches a file, though a good archive follows
    // it: "a 3" would be the next free folder and must not appear.
    const auto unknown = runTool({ORVANE_EXTRACT_TOOL, "-x", (dir / "a.lzh").string()}, "orvane-extract", 60);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "Unknown option: -x\n\n" + Orvane::extractUsageText());
    EXPECT_FALSE(fs::exists(dir / "a 3"));
    writeOneFileArchive(dir / "--help.lzh", "y.txt", "y");
    // The name is given relative to the working folder because a full path would not begin with a
    // dash and would prove nothing. The printed folder is a full path all the same.
    const auto dashed =
        runTool({ORVANE_EXTRACT_TOOL, "--", "--help.lzh"}, "orvane-extract", 60, std::nullopt, dir.path());
    EXPECT_EQ(dashed.exitCode, 0) << dashed.err;
    EXPECT_EQ(dashed.out, (dir / "--help").string() + "\n");
    EXPECT_EQ(readFile(dir / "--help" / "y.txt"), text("y"));
}

TEST(DesktopEntryPeer, ValidatesAndDeclaresSchemeAndTypesButNoFilelessAction) {
    const fs::path entry = fs::path(ORVANE_DESKTOP_FILES) / "org.orvane.Orvane.desktop";
    const auto result = runTool({"desktop-file-validate", entry.string()}, "desktop-file-utils", 60);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The validator can print remarks and still end with 0, so its output has to be empty as well.
    EXPECT_EQ(result.out + result.err, "");

    std::ifstream in(entry);
    std::stringstream content;
    content << in.rdbuf();
    // %U takes any number of files or URLs. The entry declares both a link scheme and file types,
    // and one command line has to serve the two.
    EXPECT_NE(content.str().find("Exec=Orvane %U\n"), std::string::npos);
    // A launcher starts an entry's actions with no file, and orvane-extract has nothing to do
    // without one: the entry offers no action that could only fail unseen.
    for (const char* missing : {"Actions=", "[Desktop Action", "orvane-extract"})
        EXPECT_EQ(content.str().find(missing), std::string::npos) << missing;
    for (const char* type :
         {"x-scheme-handler/orvane;", "application/x-lha;", "application/x-amiga-disk-format;"})
        EXPECT_NE(content.str().find(type), std::string::npos) << type;
}
