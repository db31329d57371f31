// adf and lha commands: fixtures made by other tools come out exactly as their manifest says,
// hostile names stay inside the target folder, and lha test writes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "disktool/tests/ToolRun.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HandMadeAdf.hpp"
#include "testing/PeakMemory.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace OrvaneTesting;
using namespace DiskKit;
using ToolTest::runInProcess;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> fixturesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(fixturePath(folder)))
        names.push_back(folder + "/" + entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A level-2 member stored (-lh0-) holding one byte, its header written by hand: our writer
// makes no name holding a NUL, and level 0 and 1 names end at one.
Bytes storedLevel2Member(const std::string& name, uint8_t content) {
    const uint16_t crc = lhaCRC16(Bytes{content});
    const size_t size = 29 + name.size();
    Bytes header{uint8_t(size),
                 uint8_t(size >> 8),
                 '-',
                 'l',
                 'h',
                 '0',
                 '-',
                 1,
                 0,
                 0,
                 0,
                 1,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0,
                 0x20,
                 2,
                 uint8_t(crc),
                 uint8_t(crc >> 8),
                 'U',
                 uint8_t(3 + name.size()),
                 0,
                 0x01};
    header.insert(header.end(), name.begin(), name.end());
    header.insert(header.end(), {0, 0, content});
    return header;
}

// An empty DOS\3 floppy made by the kit.
fs::path blankAdf(const TempDir& dir, const std::string& name) {
    const fs::path image = dir.sparseImage(name, 901120);
    auto device = BlockDevice::open(image);
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = 0x444F5303;
    partition.highCyl = 1759;
    // clock-ok: a timestamp written into the new volume
    FFSFormatter::format(*device, 0, partition, {"Test", std::chrono::system_clock::now()});
    return image;
}

std::string text(const fs::path& p) {
    const Bytes b = readFile(p);
    return std::string(b.begin(), b.end());
}

} // namespace

TEST(ToolArchive, AdfExtractOfEveryFixture) {
    int count = 0;
    for (const auto& fixture : fixturesIn("amiga")) {
        if (fixture.size() < 4 || fixture.substr(fixture.size() - 4) != ".adf")
            continue;
        ++count;
        TempDir dir;
        const fs::path out = dir / "out";
        const std::string adf = fixturePath(fixture).string();
        auto r = runInProcess({"adf", "extract", adf, out.string()});
        ASSERT_EQ(r.status, 0) << fixture << ": " << r.err;
        EXPECT_EQ(r.out, "adf extract: '" + adf + "' \u2192 '" + out.string() + "'\n");
        EXPECT_EQ(treeListing(out), manifestListing(fixture)) << fixture;
    }
    EXPECT_EQ(count, 7);
}

TEST(ToolArchive, AdfExtractWritesUaeSidecars) {
    TempDir dir;
    const fs::path adf = blankAdf(dir, "meta.adf");
    using namespace std::chrono;
    const auto when = sys_days(year(2024) / 1 / 2) + hours(3) + minutes(4) + milliseconds(5600);
    {
        auto volume = FFSFileSystem::openADF(adf, false);
        volume->makeDirectory("S");
        volume->writeFile("S/Startup-Sequence", Bytes{'x'}, {0x40, "boot script", when});
        volume->writeFile("plain", Bytes{'y'}, {0, "ignored", when});
        volume->writeFile("noexec", Bytes{'z'}, {0x02, "", when});
        volume->flush();
    }
    // The host already has "s" in lower case: the sidecar goes beside the file extraction wrote.
    fs::create_directories(dir / "out" / "s");
    auto r = runInProcess(
        {"adf", "extract", "--uaemetadata", "UaeMetafile", adf.string(), (dir / "out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(dir / "out" / "s" / "Startup-Sequence.uaem"),
              "-s--rwed 2024-01-02 03:04:05.60 boot script\n");
    EXPECT_EQ(text(dir / "out" / "noexec.uaem"), "----rw-d 2024-01-02 03:04:05.60 \n");
    EXPECT_FALSE(fs::exists(dir / "out" / "plain.uaem"));
    EXPECT_FALSE(fs::exists(dir / "out" / "S.uaem"));
    EXPECT_FALSE(fs::exists(dir / "out" / "S"));

    // Without the flag no sidecar is written.
    r = runInProcess({"adf", "extract", adf.string(), (dir / "plain-out").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "plain-out" / "noexec"));
    EXPECT_FALSE(fs::exists(dir / "plain-out" / "noexec.uaem"));
}

// A floppy whose directory is named ".." (beside a file "..", and a file named ".") must not write
// next to the target folder, neither the files nor their sidecars. The clashing names get
// distinct host names, everything is extracted, and the renames are reported with status 1.
TEST(ToolArchive, AdfExtractStaysInsideTheTarget) {
    TempDir dir;
    const fs::path adf = blankAdf(dir, "hostile.adf");
    {
        auto volume = FFSFileSystem::openADF(adf, false);
        volume->makeDirectory("up");
        volume->writeFile("up/evil.txt", Bytes{'e'}, {0x40, "", std::nullopt});
        volume->writeFile("upfile", Bytes{'f'}, {0x40, "", std::nullopt});
        volume->writeFile("dot", Bytes{'d'}, {0x40, "", std::nullopt});
        volume->writeFile("plain.txt", Bytes{'p'}, {0x40, "", std::nullopt});
        volume->flush();
    }
    renameAdfRootEntry(adf, "up", "..");
    renameAdfRootEntry(adf, "upfile", "..");
    renameAdfRootEntry(adf, "dot", ".");
    {
        auto volume = FFSFileSystem::openADF(adf, true);
        std::multiset<std::string> names;
        for (auto& e : volume->listEntries(""))
            names.insert(e.name);
        ASSERT_EQ(names, (std::multiset<std::string>{"..", "..", ".", "plain.txt"}))
            << "the hand-made names are not on the volume";
    }
    const fs::path parent = dir / "parent";
    const fs::path target = parent / "target";
    fs::create_directories(target);
    auto r = runInProcess({"adf", "extract", adf.string(), target.string(), "--uaemetadata"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.rfind("adf extract: extraction incomplete: 0 item(s) skipped, 3 renamed\n", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("renamed .: extracted as '_.'"), std::string::npos) << r.err;
    std::set<std::string> outside;
    for (auto& e : fs::directory_iterator(parent))
        outside.insert(e.path().filename().string());
    EXPECT_EQ(outside, (std::set<std::string>{"target"}));
    EXPECT_EQ(text(target / "plain.txt"), "p");
    EXPECT_EQ(text(target / "_."), "d");
    EXPECT_TRUE(fs::exists(target / "_..uaem"));
    // The folder and the file named ".." both arrive, whichever the directory lists first.
    const fs::path folder = fs::is_directory(target / "_..") ? target / "_.." : target / "_..~2";
    const fs::path file = folder == target / "_.." ? target / "_..~2" : target / "_..";
    EXPECT_EQ(text(folder / "evil.txt"), "e");
    EXPECT_EQ(text(file), "f");
    EXPECT_TRUE(fs::exists(fs::path(file.string() + ".uaem")));
}

TEST(ToolArchive, LhaExtractOfEveryFixture) {
    auto fixtures = fixturesIn("lha");
    for (auto& f : fixturesIn("lha-real"))
        fixtures.push_back(f);
    ASSERT_EQ(fixtures.size(), 28u);
    for (const auto& fixture : fixtures) {
        TempDir dir;
        const fs::path out = dir / "out";
        const std::string archive = fixturePath(fixture).string();
        auto r = runInProcess({"lha", "extract", archive, out.string()});
        ASSERT_EQ(r.status, 0) << fixture << ": " << r.err;
        const size_t members = LHAArchive(fixturePath(fixture)).members().size();
        EXPECT_EQ(r.out, "lha extract: '" + archive + "' \u2192 '" + out.string() + "' (" +
                             std::to_string(members) + " members)\n");
        EXPECT_EQ(treeListing(out), manifestListing(fixture)) << fixture;
    }
}

TEST(ToolArchive, LhaListAndTest) {
    const std::string archive = fixturePath("lha/lha-lh5-level1.lzh").string();
    auto r = runInProcess({"lha", "list", archive});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::regex line(R"(\[(\d+)\] -l[hz][0-9a-z]- off=\d+ comp=\d+ orig=(\d+) crc=[0-9a-f]{4} (\S+))");
    std::istringstream lines(r.out);
    std::string l;
    int n = 0;
    std::map<std::string, int64_t> sizes;
    while (std::getline(lines, l)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        EXPECT_EQ(std::stoi(m[1]), n++);
        sizes[m[3]] = std::stoll(m[2]);
    }
    EXPECT_EQ(n, 7);
    EXPECT_EQ(sizes["Docs/manual.txt"], 20000);
    EXPECT_EQ(sizes["Bin/farrepeat.bin"], 100000);

    // A damaged member: one FAIL line for it, the rest pass, status 2. Nothing is written to the
    // temporary folder or the current folder.
    TempDir dir;
    Bytes bytes = readFile(fixturePath("lha/lha-lh5-level1.lzh"));
    const LHAArchive parsed(bytes);
    size_t damaged = 0;
    for (size_t i = 0; i < parsed.members().size(); ++i)
        if (parsed.members()[i].path == "Docs/manual.txt")
            damaged = i;
    const auto& m = parsed.members()[damaged];
    bytes[size_t(m.dataOffset + m.compressedSize / 2)] ^= 0x5A;
    writeFile(dir / "bad.lzh", bytes);
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "cwd");
    auto t = runShell("cd '" + (dir / "cwd").string() + "' && TMPDIR='" + (dir / "tmp").string() + "' '" +
                          DISKWRIGHT_PATH + "' lha test '" + (dir / "bad.lzh").string() + "'",
                      {});
    EXPECT_EQ(t.exitCode, 2) << t.err;
    EXPECT_EQ(t.out, "ok=6 fail=1\n");
    EXPECT_EQ(t.err.rfind("[" + std::to_string(damaged) + "] FAIL Docs/manual.txt: ", 0), 0u) << t.err;
    EXPECT_EQ(std::count(t.err.begin(), t.err.end(), '\n'), 1);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));

    r = runInProcess({"lha", "test", fixturePath("lha-real/lha_amiga_212__level1.lzh").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ok=" +
                         std::to_string(
                             LHAArchive(fixturePath("lha-real/lha_amiga_212__level1.lzh")).members().size()) +
                         " fail=0\n");
}

// The peak resident memory of one `diskwright lha test` run, in bytes, or -1 when it did not pass.
int64_t peakMemoryOfLhaTest(const fs::path& archive) {
    return OrvaneTesting::peakMemoryOf({DISKWRIGHT_PATH, "lha", "test", archive.string()});
}

// A few kilobytes of archive may unpack to gigabytes: the test decodes each member piece by piece,
// so a member of 128 MiB takes no more memory than one of a kilobyte, give or take its pieces
// (measured against the small one, since each kind of build takes differently much to start).
TEST(ToolArchive, LhaTestHoldsNoMemberWhole) {
    TempDir dir;
    const auto archiveOf = [&](const std::string& name, size_t size) {
        LHAWriter writer;
        writer.addFile("zeros.bin", Bytes(size, 0));
        writeFile(dir / name, writer.finish());
        return dir / name;
    };
    const fs::path small = archiveOf("small.lha", 1024);
    const fs::path large = archiveOf("large.lha", size_t(128) << 20);
    ASSERT_LT(fs::file_size(large), 4u << 20) << "the member was not packed";
    const int64_t smallPeak = peakMemoryOfLhaTest(small);
    const int64_t largePeak = peakMemoryOfLhaTest(large);
    ASSERT_GT(smallPeak, 0);
    ASSERT_GT(largePeak, 0);
    EXPECT_LT(largePeak - smallPeak, int64_t(48) << 20)
        << "1 KiB: " << smallPeak << " bytes, 128 MiB: " << largePeak;
}

// Member names are outside input: shown escaped on the terminal, and given host names the host
// takes (shortened, control characters replaced), each reported.
TEST(ToolArchive, LhaNamesTheHostRefuses) {
    std::string accented;
    for (int i = 0; i < 150; ++i)
        accented += "\xc3\xa9"; // é: one Latin-1 byte in the archive, two in UTF-8
    LHAWriter writer;
    writer.addFile("Docs/" + accented + ".txt", Bytes{'l', 'o', 'n', 'g'});
    writer.addFile("\x1b]0;owned\x07.txt", Bytes{'b', 'e', 'l', 'l'});
    TempDir dir;
    const fs::path archive = dir / "names.lzh";
    writeFile(archive, writer.finish());

    auto listed = runInProcess({"lha", "list", archive.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\x07'), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" \\x1b]0;owned\\x07.txt\n"), std::string::npos) << listed.out;

    const fs::path out = dir / "out";
    auto r = runInProcess({"lha", "extract", archive.string(), out.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    std::string kept;
    for (int i = 0; i < 125; ++i)
        kept += "\xc3\xa9";
    EXPECT_EQ(r.err, "lha extract: renamed Docs/" + accented + ".txt: extracted as '" + kept + ".txt'\n" +
                         "lha extract: renamed \\x1b]0;owned\\x07.txt: extracted as '_]0;owned_.txt'\n");
    EXPECT_EQ(readFile(out / "Docs" / (kept + ".txt")), (Bytes{'l', 'o', 'n', 'g'}));
    EXPECT_EQ(readFile(out / "_]0;owned_.txt"), (Bytes{'b', 'e', 'l', 'l'}));
}

// Names that would forge a second line or drive the terminal, and one holding a NUL: each member
// stays on its own line in every listing and report, host names replace C1 controls as they do
// C0 ones, and a member no host name can hold is left out by name with status 1.
TEST(ToolArchive, LhaNamesStayOneALine) {
    LHAWriter writer;
    writer.addFile("nl\nfake line  12345  ok.txt", Bytes{'n'});
    writer.addFile("csi\xc2\x9b"
                   "2J.txt",
                   Bytes{'c'});
    writer.addFile("plain.txt", Bytes{'p'});
    Bytes bytes = writer.finish();
    bytes.pop_back(); // the end byte, after which comes a member our writer would not make
    const Bytes nul = storedLevel2Member(std::string("nul\0name.txt", 12), 'z');
    bytes.insert(bytes.end(), nul.begin(), nul.end());
    bytes.push_back(0);
    TempDir dir;
    const fs::path archive = dir / "forged.lha";
    writeFile(archive, bytes);
    const std::string leftOut = ": left out nul\\x00name.txt: its name is no place inside the folder\n";

    const auto listed = ToolTest::runExecutable({"lha", "list", archive.string()}, 60);
    EXPECT_EQ(listed.status, 1) << listed.err;
    EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 3) << listed.out;
    EXPECT_NE(listed.out.find(" nl\\nfake line  12345  ok.txt\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(" csi\\u009b2J.txt\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.err, "lha list" + leftOut);

    const auto tested = ToolTest::runExecutable({"lha", "test", archive.string()}, 60);
    EXPECT_EQ(tested.status, 1) << tested.err;
    EXPECT_EQ(tested.out, "ok=3 fail=0\n");
    EXPECT_EQ(tested.err, "lha test" + leftOut);

    const fs::path out = dir / "out";
    const auto extracted = ToolTest::runExecutable({"lha", "extract", archive.string(), out.string()}, 60);
    EXPECT_EQ(extracted.status, 1) << extracted.err;
    EXPECT_EQ(extracted.err, "lha extract: renamed nl\\nfake line  12345  ok.txt: extracted as "
                             "'nl_fake line  12345  ok.txt'\n"
                             "lha extract: renamed csi\\u009b2J.txt: extracted as 'csi_2J.txt'\n"
                             "lha extract" +
                                 leftOut);
    EXPECT_EQ(entryNames(out),
              (std::set<std::string>{"csi_2J.txt", "nl_fake line  12345  ok.txt", "plain.txt"}));
    EXPECT_EQ(readFile(out / "csi_2J.txt"), Bytes{'c'});
}
