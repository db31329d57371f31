// The exit-status table of the manual, row by row, through the built executable: status 0 for a
// finished command (and --help), 1 for usage errors and for partitions, slots and paths asked for
// and not there, 2 for failures while opening, reading or writing. Each case also checks that the
// message names the real cause.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "disktool/tests/ToolRun.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

#include "OrvaneBuildVersion.hpp"

using namespace OrvaneTesting;
using ToolTest::runExecutable;
using ToolTest::runInProcess;
namespace fs = std::filesystem;

namespace {

// One command line with the outcome it must have. The message is looked up as a substring, so a
// row can hold just the start of a usage text or the part after a command's prefix. An empty
// message matches whatever was printed and leaves the status as the real check.
struct Row {
    std::vector<std::string> args;
    int status;
    std::string message; // found in standard error (standard output for status 0)
};

// gtest makes a new fixture object for each test, so the images live in static members and are
// built once for the suite. The tests share one card: what one test writes to it, a later one
// finds.
class ToolStatus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        card_ = (dir_->path() / "card.img").string();
        pure_ = (dir_->path() / "pure.hdf").string();
        // The order matters: the card has to be built before its slots and partitions can be
        // formatted. Its RDB slot starts at sector 71680, which leaves 2048 sectors besides the
        // 69632 of the FAT slot before it. The second image is built without --mbr and serves the
        // row that expects an invalid MBR signature.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"disk", "rdb-build", card_, "134217728", "--mbr", "--fat-sectors", "69632", "--rdb-lba",
                  "71680", "--part", "DH0:DOS3:20:boot", "--part", "DH1:PDS3"},
                 {"disk", "fat-format", card_, "BOOT"},
                 {"disk", "rdb-format", card_, "DH0", "System"},
                 {"disk", "rdb-format", card_, "DH1", "Work"},
                 {"disk", "rdb-build", pure_, "20971520", "--part", "DH0:DOS3"}}) {
            // The label uses args[1], so a command added to this list needs at least two words. A
            // failed ASSERT returns at once, and the later commands do not run on a half-prepared
            // card.
            auto r = runInProcess(args);
            ASSERT_EQ(r.status, 0) << args[1] << ": " << r.err;
        }
        // The FIFO and the folder both exist without being images, so the rows can tell "not a
        // regular file" and "it is a folder" apart from "no such file".
        ASSERT_EQ(::mkfifo((dir_->path() / "fifo").c_str(), 0600), 0);
        fs::create_directories(dir_->path() / "folder");
    }
    static void TearDownTestSuite() {
        // Holding the directory by pointer lets its destructor run here, after the last test of
        // the suite, instead of during static destruction.
        delete dir_;
        dir_ = nullptr;
    }

    static inline TempDir* dir_ = nullptr;
    static inline std::string card_, pure_;
};

} // namespace

TEST_F(ToolStatus, EveryRowOfTheManualsTable) {
    // Nothing here creates out or new.hdf. They are handed to commands that must fail, and the end
    // of the test checks that they still do not exist.
    const std::string out = (dir_->path() / "out").string();
    const std::string fifo = (dir_->path() / "fifo").string();
    const std::string folder = (dir_->path() / "folder").string();
    // This path has to stay absent, since its rows expect "no such file" with the path spelled
    // out.
    const std::string missing = (dir_->path() / "missing.img").string();
    // Both archives are existing fixtures, so that an extra argument or the bad option value is
    // what gets the command refused, not a file that cannot be found.
    const std::string lha = fixturePath("lha/lha-lh5-level1.lzh").string();
    const std::string adf = fixturePath("amiga/adf-dos3-ffs-intl.adf").string();
    const std::string rdb = (dir_->path() / "new.hdf").string();
    // The rows run in this order on one card, and none is meant to change it: those that name it
    // either read it or must fail. Device names count as equal regardless of case, so 'dh0:DOS3'
    // after 'DH0:DOS3:10' is a repeat, and the message quotes the first spelling, 'DH0'.
    const std::vector<Row> rows = {
        // 0: finished, and help for anyone who asks.
        {{"disk", "info", card_}, 0, "Partition table: MBR"},
        {{"--help"}, 0, "diskwright disk fs dir|mkdir|copy|extract|delete <image> <partition> ..."},
        {{"-h"}, 0, "diskwright lha extract|list|test"},
        {{"disk", "--help"}, 0, "diskwright disk info|rdb-info <image>"},
        {{"disk", "fat", "-h"}, 0, "diskwright disk fat dir|exists"},
        {{"--version"}, 0, std::string("diskwright ") + ORVANE_BUILD_VERSION + "\n"},
        // 1: no or unknown command, wrong argument count.
        {{}, 1, "Usage: diskwright <command> [args...]"},
        {{"frob"}, 1, "diskwright: unknown command 'frob'"},
        {{"disk", "info", card_, "extra"}, 1, "Usage: diskwright disk <info|rdb-info> <image-path>"},
        {{"lha", "extract", lha, out, "extra"}, 1, "Usage: diskwright lha extract <lha-path> <host-dir>"},
        {{"lha", "list", lha, "extra"}, 1, "Usage: diskwright lha list <lha-path>"},
        {{"adf", "extract", adf, out, "--uaemetadata", "Frob"}, 1, "Usage: diskwright adf extract"},
        // 1: an option without its value, with a value that does not parse, or unknown.
        {{"disk", "fs", "dir", card_, "DH0", "--slice-lba"}, 1, "disk fs: --slice-lba needs a value"},
        {{"disk", "fs", "dir", card_, "DH0", "--slice-lba", "abc"},
         1,
         "disk fs: invalid value 'abc' for --slice-lba"},
        {{"disk", "fs", "dir", card_, "DH0", "--frob"}, 1, "disk fs: unknown option '--frob'"},
        {{"disk", "fat", "dir", card_, "--frob"}, 1, "disk fat: unknown option '--frob'"},
        {{"disk", "rdb-format", card_, "DH0", "--frob"}, 1, "disk rdb-format: unknown option '--frob'"},
        {{"disk", "rdb-build", rdb, "104857600", "--part", "DH0:DOS3:100000"},
         1,
         "disk rdb-build: partition spec 'DH0:DOS3:100000' does not fit"},
        {{"disk", "rdb-build", rdb, "104857600", "--part", "DH0:DOS3:-3"},
         1,
         "disk rdb-build: invalid partition spec 'DH0:DOS3:-3'"},
        {{"disk", "rdb-build", rdb, "104857600", "--part", "DH0:DOS3:10", "--part", "dh0:DOS3"},
         1,
         "disk rdb-build: partition spec 'dh0:DOS3' repeats the device name 'DH0'"},
        // 1: a partition, MBR slot or path asked for and not found.
        {{"disk", "fs", "dir", card_, "DH9"}, 1, "disk fs dir: partition not found: DH9"},
        {{"disk", "rdb-format", card_, "DH9"}, 1, "disk rdb-format: partition 'DH9' not found"},
        {{"disk", "fs", "dir", card_, "DH0", "No/Such"}, 1, "disk fs dir: 'No/Such' not found"},
        {{"disk", "fs", "extract", card_, "DH1", "Nothing", out},
         1,
         "disk fs extract: path not found: Nothing"},
        {{"disk", "fs", "delete", card_, "DH0", "Nothing"}, 1, "disk fs delete: path not found: Nothing"},
        {{"disk", "fs", "delete", card_, "DH1", "/"}, 1, "disk fs delete: the volume root cannot be deleted"},
        {{"disk", "fat", "delete", card_, "/nothing.txt"},
         1,
         "disk fat delete: path not found: /nothing.txt"},
        {{"disk", "fat", "delete", card_, ""}, 1, "disk fat delete: the volume root cannot be deleted"},
        {{"disk", "fat", "dir", card_, "--mbr-index", "7"}, 1, "disk fat dir: MBR slot 7 not found"},
        {{"disk", "fat-format", card_, "BOOT", "--mbr-index", "7"},
         1,
         "disk fat-format: MBR partition 7 not found"},
        {{"disk", "fat-format", pure_, "BOOT"}, 1, "disk fat-format: invalid MBR signature"},
        {{"disk", "fat", "exists", card_, "/missing.txt"}, 1, ""},
        // 2: failures while opening, reading, building or copying.
        {{"disk", "info", missing}, 2, "diskwright disk info: cannot open " + missing + ": no such file"},
        {{"disk", "info", fifo}, 2, "cannot open " + fifo + ": not a regular file or disk device"},
        {{"disk", "fs", "dir", folder, "DH0"}, 2, "cannot open " + folder + ": it is a folder, not an image"},
        {{"lha", "test", fifo}, 2, "lha test: cannot open " + fifo + ": not a regular file or disk device"},
        {{"lha", "list", folder}, 2, "lha list: cannot open " + folder + ": it is a folder, not a file"},
        {{"disk", "rdb-fs-add", card_, missing, "PDS3"},
         2,
         "disk rdb-fs-add: cannot open " + missing + ": no such file"},
    };
    for (const auto& row : rows) {
        // The joined command line goes into the failure text, because the loop's source position
        // alone would not tell which row failed.
        std::string line;
        for (const auto& a : row.args)
            line += a + " ";
        // A FIFO that is opened blocks for ever: the time limit turns that into a failure here.
        auto r = runExecutable(row.args, 60);
        // EXPECT rather than ASSERT keeps the loop going, so one run reports every row that is
        // off.
        EXPECT_EQ(r.status, row.status) << line << "\n" << r.err;
        // Help, version and results are expected on standard output, and the cause of a failure on
        // standard error. Text sent to the wrong stream therefore fails the row even if the status
        // is right.
        const std::string& where = row.status == 0 ? r.out : r.err;
        EXPECT_NE(where.find(row.message), std::string::npos)
            << line << "\nout: " << r.out << "\nerr: " << r.err;
    }
    // Three rows pass this path: lha extract with an extra argument, adf extract with a bad option
    // value and fs extract of a path that is not there. One check after the loop covers them all.
    EXPECT_FALSE(fs::exists(out)) << "a failed command left its destination behind";
    EXPECT_FALSE(fs::exists(rdb)) << "a refused build created the image";
}

// The synopsis printed by --help is the manual's, line for line.
TEST_F(ToolStatus, HelpPrintsTheManualsSynopsis) {
    std::ifstream manual(std::string(DISKWRIGHT_SOURCE_DIR) + "/docs/diskwright.md");
    std::string text((std::istreambuf_iterator<char>(manual)), std::istreambuf_iterator<char>());
    // The search for the fence starts at the heading, so earlier code blocks are passed over.
    // Adding 4 skips the three backticks and the newline, which puts start on the first synopsis
    // line.
    const size_t start = text.find("```\n", text.find("## SYNOPSIS")) + 4;
    const std::string block = text.substr(start, text.find("```", start) - start);
    auto r = runInProcess({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err.empty());
    std::istringstream lines(block);
    std::string l;
    int count = 0;
    while (std::getline(lines, l)) {
        // The help indents the synopsis by two spaces. Including the newline in the search means
        // that a manual line which is merely the beginning of a longer help line does not match.
        EXPECT_NE(r.out.find("  " + l + "\n"), std::string::npos) << l;
        ++count;
    }
    // An empty or cut-off block would pass the loop with little or nothing compared, so at least
    // six lines are required.
    EXPECT_GT(count, 5);
}

// "--" ends the options of every command: a name that starts with "-" after it is a name.
TEST_F(ToolStatus, DoubleDashEndsTheOptions) {
    const fs::path host = dir_->path() / "host.txt";
    writeText(host, "dashes\n");
    // This renames the volume on the shared card from Work to --Work. The other tests address the
    // partition by its device name, DH1, and do not depend on the volume name. Formatting also
    // empties it for the listing further down.
    auto r = runInProcess({"disk", "rdb-format", card_, "DH1", "--", "--Work"});
    EXPECT_EQ(r.out, "disk rdb-format: formatted 'DH1' as '--Work' (PDS\\3)\n") << r.err;
    // The steps depend on each other: each copy puts -copied.txt in place, the next steps look it
    // up, and the delete removes it again. The position of "--" varies on purpose, from directly
    // before the last name to before the image path.
    const std::vector<std::vector<std::string>> steps = {
        {"disk", "fs", "copy", card_, "DH1", host.string(), "--", "-copied.txt"},
        {"disk", "fs", "dir", card_, "DH1", "--", "-copied.txt"},
        {"disk", "fs", "dir", "--protection", card_, "DH1", "--", "-copied.txt"},
        {"disk", "fs", "delete", card_, "DH1", "--", "-copied.txt"},
        {"disk", "fat", "copy", card_, host.string(), "--", "-copied.txt"},
        {"disk", "fat", "exists", card_, "--", "-copied.txt"},
        {"disk", "fat", "delete", "--", card_, "-copied.txt"},
        {"disk", "info", "--", card_},
        {"lha", "list", "--", fixturePath("lha/lha-lh5-level1.lzh").string()},
        {"strip-bom", "--", host.string()},
    };
    for (const auto& args : steps) {
        r = runInProcess(args);
        // The label reads args[2], so every step needs at least three words; strip-bom has exactly
        // three.
        EXPECT_EQ(r.status, 0) << args[1] << " " << args[2] << ": " << r.err;
    }
    // Success statuses alone would not show where the file went. A copy stored under another name
    // would survive the delete and appear in this listing.
    r = runInProcess({"disk", "fs", "dir", card_, "DH1"});
    EXPECT_EQ(r.out, "(empty)\n") << "the copy went elsewhere, or was not deleted";
    // With a leading slash the name no longer looks like an option, so this lookup needs no "--"
    // and checks the result independently of it.
    r = runInProcess({"disk", "fat", "exists", card_, "/-copied.txt"});
    EXPECT_EQ(r.status, 1) << "the copy went elsewhere, or was not deleted";
    // Before "--", the same words are options; after it, option names are names.
    r = runInProcess({"disk", "fs", "dir", card_, "DH1", "-copied.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fs: unknown option '-copied.txt'\n");
    // The word is taken as a path to look up, so the error is about a missing path and not about
    // an option.
    r = runInProcess({"disk", "fs", "dir", card_, "DH1", "--", "--recursive"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "disk fs dir: '--recursive' not found\n");
    // After "--" the option word counts as an operand, which makes four of them, and the command
    // answers with its usage text.
    r = runInProcess({"regex-replace", "--", "--case-insensitive", host.string(), "a", "b"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Usage: diskwright regex-replace"), std::string::npos) << r.err;
}

// A failed extraction removes the folder it created, and leaves one that was there alone.
TEST_F(ToolStatus, FailedExtractionRemovesTheFolderItMade) {
    Bytes bytes = readFile(fixturePath("lha/lha-lh5-level1.lzh"));
    // XOR with a nonzero mask is certain to change the byte, whatever the fixture holds there. The
    // length stays the same, so the archive is damaged in the middle rather than cut short.
    bytes[bytes.size() / 2] ^= 0x5A;
    const fs::path bad = dir_->path() / "bad.lzh";
    writeFile(bad, bytes);
    const fs::path made = dir_->path() / "made";
    auto r = runExecutable({"lha", "extract", bad.string(), made.string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(fs::exists(made));
    // The second run differs in that the destination exists beforehand and holds a file of the
    // user's. That file must outlive the cleanup after the failure.
    const fs::path kept = dir_->path() / "kept";
    fs::create_directories(kept);
    writeText(kept / "mine.txt", "mine");
    r = runExecutable({"lha", "extract", bad.string(), kept.string()});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(fs::exists(kept / "mine.txt"));
}
