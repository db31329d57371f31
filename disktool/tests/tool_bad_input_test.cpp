// Impossible sizes, images too small for any layout and files that are no image at all, given to
// every command that opens an image, archive or icon, through the built executable: each ends
// with the manual's status and a message on standard error, never with an abort, and leaves its
// input as it was and no file behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "disktool/tests/ToolRun.hpp"
#include "testing/TempFiles.hpp"

using namespace OrvaneTesting;
using ToolTest::runExecutable;
namespace fs = std::filesystem;

namespace {

struct Snapshot {
    Bytes bytes;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const Snapshot&) const = default;
};

// Every entry below the folder, with its bytes and time stamp.
std::map<std::string, Snapshot> snapshot(const fs::path& folder) {
    std::map<std::string, Snapshot> entries;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        Snapshot s;
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        s.modifiedNanoseconds = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (e.is_regular_file())
            s.bytes = readFile(e.path());
        entries[fs::relative(e.path(), folder).string()] = s;
    }
    return entries;
}

std::string joined(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args)
        line += a + " ";
    return line;
}

} // namespace

// The three layouts that no disk can hold end with the kit's message and status 2, before
// anything is created or changed.
TEST(ToolBadInput, ImpossibleGeometryEndsWithTheKitsMessage) {
    TempDir dir;
    const fs::path floppy = dir.path() / "floppy.adf";
    writeFile(floppy, Bytes(901120, 0));
    const std::string image = (dir.path() / "n.img").string();
    const struct {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"disk", "rdb-build", image, "9223372036854775807", "--part", "DH0:DOS3"},
         "disk rdb-build: invalid geometry: cylinder count overflows UInt32\n"},
        {{"disk", "rdb-build", image, "512", "--part", "DH0:DOS3"},
         "disk rdb-build: invalid geometry: image too small: 0 cylinder(s), minimum is 3\n"},
        {{"disk", "rdb-build", image, "1048576", "--mbr", "--fat-sectors", "1024", "--rdb-lba", "1200",
          "--part", "DH0:DOS3"},
         "disk rdb-build: invalid geometry: image too small: 0 cylinder(s), minimum is 3\n"},
        {{"disk", "rdb-reinit", floppy.string(), "--part", "DH0:DOS3"},
         "disk rdb-reinit: invalid geometry: image too small: 1 cylinder(s), minimum is 3\n"},
    };
    const auto before = snapshot(dir.path());
    for (const auto& row : rows) {
        const auto r = runExecutable(row.args, 60);
        EXPECT_EQ(r.status, 2) << joined(row.args) << "\n" << r.err;
        EXPECT_EQ(r.err, row.message) << joined(row.args);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a refused command created or changed a file";
}

// Every command that opens an image, archive or icon, given a file of each kind it cannot use.
TEST(ToolBadInput, EveryCommandRefusesFilesItCannotUse) {
    TempDir dir;
    const fs::path inputs = dir.path() / "inputs";
    fs::create_directories(inputs / "folder");
    writeFile(inputs / "tiny.img", Bytes(512, 0));
    writeFile(inputs / "floppy.adf", Bytes(901120, 0));
    writeText(inputs / "notes.txt", "not a disk\n");
    writeText(inputs / "host.txt", "host file\n");
    const std::string host = (inputs / "host.txt").string();
    const std::string hostFolder = (inputs / "folder").string();
    const std::string out = (dir.path() / "out").string();
    const std::string huge = "9223372036854775807";

    // IMG stands for the file under test. A file of zeros is a fair answer for a few commands: an
    // image with no partition table (disk info), an empty LHA archive, an icon of type 0.
    struct Command {
        std::vector<std::string> args;
        bool zerosAreValid = false;
    };
    const std::vector<Command> commands = {
        {{"disk", "info", "IMG"}, true},
        {{"disk", "rdb-info", "IMG"}},
        {{"disk", "rdb-reinit", "IMG", "--part", "DH0:DOS3"}},
        {{"disk", "rdb-reinit", "IMG", "--slice-lba", huge, "--part", "DH0:DOS3"}},
        {{"disk", "rdb-format", "IMG", "DH0"}},
        {{"disk", "rdb-format", "IMG", "DH0", "--slice-lba", huge}},
        {{"disk", "rdb-fs-add", "IMG", host, "PDS3"}},
        {{"disk", "rdb-fs-add", "IMG", host, "PDS3", "--slice-lba", huge}},
        {{"disk", "fat-format", "IMG", "BOOT"}},
        {{"disk", "fs", "dir", "IMG", "DH0", "--recursive", "--protection"}},
        {{"disk", "fs", "dir", "IMG", "DH0", "--slice-lba", huge}},
        {{"disk", "fs", "mkdir", "IMG", "DH0", "New"}},
        {{"disk", "fs", "copy", "IMG", "DH0", host, "/"}},
        {{"disk", "fs", "extract", "IMG", "DH0", "x", out}},
        {{"disk", "fs", "delete", "IMG", "DH0", "x"}},
        {{"disk", "fat", "dir", "IMG"}},
        {{"disk", "fat", "exists", "IMG", "/x"}},
        {{"disk", "fat", "mkdir", "IMG", "/New"}},
        {{"disk", "fat", "copy", "IMG", host, "/"}},
        {{"disk", "fat", "copydir", "IMG", hostFolder, "/New"}},
        {{"disk", "fat", "extract", "IMG", "/x", out}},
        {{"disk", "fat", "delete", "IMG", "/x"}},
        {{"adf", "extract", "IMG", out}},
        {{"lha", "extract", "IMG", out}, true},
        {{"lha", "list", "IMG"}, true},
        {{"lha", "test", "IMG"}, true},
        {{"patch-info-borderless", "IMG"}},
        {{"patch-info-stack", "IMG", "8192"}},
        {{"patch-info-type-drawer", "IMG"}},
        {{"check-info-type", "IMG"}, true},
        {{"icon-update", "IMG", "--type", "3"}},
        {{"icon-export-tooltypes", "IMG", (dir.path() / "tooltypes.txt").string()}},
        {{"icon-import-tooltypes", "IMG", host}},
        {{"patch-wbpattern", "IMG", "Work:Backdrop.iff"}},
        {{"patch-keymap", "IMG", "d"}},
        {{"patch-library-name", "IMG", "x.library"}},
    };
    for (const char* name : {"tiny.img", "floppy.adf", "notes.txt"}) {
        const bool zeros = std::string(name) != "notes.txt";
        const auto before = snapshot(dir.path());
        for (const auto& command : commands) {
            auto args = command.args;
            std::replace(args.begin(), args.end(), std::string("IMG"), (inputs / name).string());
            const auto r = runExecutable(args, 60);
            if (zeros && command.zerosAreValid) {
                EXPECT_EQ(r.status, 0) << joined(args) << "\n" << r.err;
                fs::remove_all(out); // an empty archive extracts into an empty folder
                continue;
            }
            // 1 and 2 are the manual's failure statuses; an abort or a signal is neither.
            EXPECT_TRUE(r.status == 1 || r.status == 2) << joined(args) << "\nstatus " << r.status << "\n"
                                                        << r.err;
            // `disk fat exists` answers 1 without a word, and so does an icon already borderless.
            const bool silent =
                args[0] == "patch-info-borderless" || (args.size() > 2 && args[2] == "exists");
            EXPECT_TRUE(!r.err.empty() || silent) << joined(args);
            EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << joined(args) << "\n" << r.err;
        }
        EXPECT_TRUE(snapshot(dir.path()) == before)
            << name << ": a refused command created or changed a file";
    }
}
