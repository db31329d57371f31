// Argument rules, usage texts and exit statuses of every command, run in-process. None of these
// cases reaches the disk kit: each fails (or answers) before an image or file is opened, so the
// image paths here do not exist.
#include <gtest/gtest.h>

#include <sstream>

#include "disktool/Dispatch.hpp"
#include "disktool/tests/ToolRun.hpp"

using namespace diskwright;
using ToolTest::runInProcess;

namespace {

// One command line with what it must produce. The rows below fill it by position, so the order of
// the fields is part of the table: {{"lha", "x"}, 1, "..."} sets args, status and err and leaves
// out at its default. A new field fits at the end with a default; anywhere else, the rows would
// have to change with it.
struct Case {
    // Holds the words as a shell would hand them over, already split and unquoted, so an empty
    // string is a real argument. The first row leaves the list empty to stand for the program
    // called with nothing after its name.
    std::vector<std::string> args; // after the program name
    // The rows expect 1 for refused arguments. The exception is hdiutil-find-mount with a path
    // that does not exist, where the answer is 0 and silence. Status 2 means a kit failure and
    // belongs to the second test.
    int status;
    // Compared as a whole, so it includes the command prefix, the quotes round the refused word
    // and the closing newline. Rewording a message in the tool means changing it here as well.
    std::string err; // exact standard error
    // No row sets this, so each case also demands that nothing reaches standard output. Usage
    // texts and complaints go to standard error, where they cannot mix with output that a script
    // reads.
    std::string out = "";
};

// Shared by the icon-update rows that get past the argument count. The file does not exist, yet
// the expected text speaks of the option and not of the file, so these rows also pin the order of
// work: option values are checked before a missing file is reported.
const std::string icon = "/nonexistent/x.info";
// Expected when icon-update gets no file at all. Once a file is named, a bad option gets its own
// message, which repeats the spelling that was typed: an empty value after -t is reported for -t,
// not for --type. Adjacent literals become one string, so the blank that ends the first one is
// what separates two options in the text.
const std::string iconUsage =
    "Usage: diskwright icon-update <info-file> [--type N] [-t N] [--current-x X] "
    "[--current-y Y] [--drawer-x X] [--drawer-y Y] [--drawer-width W] [--drawer-height H]\n";
// Expected when the size is missing, as in "disk rdb-build img". With image and size present,
// later checks answer with one line of their own, such as "at least one --part is required". The
// nested brackets after dostype follow the order in which parsePartitionSpec reads its fields: to
// give a boot priority, the cylinder and boot places must be there too, even if blank, as in
// DH0:DOS3:::-5.
const std::string rdbBuildUsage =
    "Usage: diskwright disk rdb-build <image> <size-bytes> [--mbr --fat-lba N --fat-sectors N --rdb-lba N "
    "--max-transfer 0xHEX --mask 0xHEX] --part name:dostype[:cyls[:boot[:pri[:fsblk]]]]...\n";
// Expected only when the image is missing; an image without a --part gets the "at least one --part
// is required" line instead. A refused spec is worded differently from rdb-build, "invalid spec"
// here against "invalid partition spec" there, so the rows of the two commands cannot share their
// texts.
const std::string rdbReinitUsage = "Usage: diskwright disk rdb-reinit <image> [--slice-lba N] --part "
                                   "name:dostype[:cyls[:boot[:pri[:fsblk]]]]...\n";

// Several rows turn on what counts as a positional argument. An option and its value do not: "disk
// fs copy img DH0 --uaemetadata UaeMetafile src" leaves one path of the two needed and gets the
// usage text. For regex-replace the flag belongs in front; at the end it is counted as a fourth
// argument and refused. An empty partition name for rdb-format counts as missing, and with --mbr
// an --rdb-lba of 0 is treated like one not given. A new row must fail, or answer, before an image
// or file is needed.
std::vector<Case> cases() {
    return {
        // Top level.
        {{}, 1, "Usage: diskwright <command> [args...]\n"},
        {{"frobnicate"}, 1, "diskwright: unknown command 'frobnicate'\n"},
        {{"Strip-bom", "f"}, 1, "diskwright: unknown command 'Strip-bom'\n"},
        // Exactly-N commands, too few and too many.
        {{"sanitize-filenames"}, 1, "Usage: diskwright sanitize-filenames <dir>\n"},
        {{"patch-info-borderless", "a", "b"}, 1, "Usage: diskwright patch-info-borderless <file>\n"},
        {{"patch-info-borderless-dir"}, 1, "Usage: diskwright patch-info-borderless-dir <dir>\n"},
        {{"patch-info-stack", "f"}, 1, "Usage: diskwright patch-info-stack <file> <size>\n"},
        {{"patch-info-stack", "f", "4096x"}, 1, "Usage: diskwright patch-info-stack <file> <size>\n"},
        {{"patch-info-stack", "f", "-1"}, 1, "Usage: diskwright patch-info-stack <file> <size>\n"},
        {{"patch-info-type-drawer"}, 1, "Usage: diskwright patch-info-type-drawer <file>\n"},
        {{"check-info-type", "a", "b"}, 1, "Usage: diskwright check-info-type <file>\n"},
        {{"patch-wbpattern", "a"}, 1, "Usage: diskwright patch-wbpattern <prefs-file> <backdrop-path>\n"},
        {{"patch-keymap", "a", "b", "c"}, 1, "Usage: diskwright patch-keymap <prefs-file> <keymap>\n"},
        {{"patch-library-name", "a"},
         1,
         "Usage: diskwright patch-library-name <amiga-library-file> <new-ln-name>\n"},
        {{"hdiutil-find-mount"}, 1, "Usage: diskwright hdiutil-find-mount <iso-path>\n"},
        {{"strip-bom", "a", "b"}, 1, "Usage: diskwright strip-bom <file>\n"},
        {{"normalize-endings"}, 1, "Usage: diskwright normalize-endings <file>\n"},
        {{"replace-line-prefix", "a", "b"},
         1,
         "Usage: diskwright replace-line-prefix <file> <prefix> <replacement>\n"},
        {{"insert-before-line", "a", "b", "c", "d"},
         1,
         "Usage: diskwright insert-before-line <file> <pattern> <text>\n"},
        {{"regex-replace", "a", "b"},
         1,
         "Usage: diskwright regex-replace [--case-insensitive] <file> <pattern> <replacement>\n"},
        {{"regex-replace", "a", "b", "c", "--case-insensitive"},
         1,
         "Usage: diskwright regex-replace [--case-insensitive] <file> <pattern> <replacement>\n"},
        {{"icon-export-tooltypes", "a"},
         1,
         "Usage: diskwright icon-export-tooltypes <info-file> <output-txt>\n"},
        {{"icon-import-tooltypes", "a", "b", "c"},
         1,
         "Usage: diskwright icon-import-tooltypes <info-file> <input-txt>\n"},
        {{"icon-update"}, 1, iconUsage},
        // icon-update values: a value that is not a number, or a missing value, names the option.
        {{"icon-update", icon, "--type", "abc"}, 1, "icon-update: invalid value 'abc' for --type\n"},
        {{"icon-update", icon, "-t", ""}, 1, "icon-update: invalid value '' for -t\n"},
        {{"icon-update", icon, "--current-x", "FREEY"},
         1,
         "icon-update: invalid value 'FREEY' for --current-x\n"},
        {{"icon-update", icon, "--drawer-x", "1", "--drawer-width"},
         1,
         "icon-update: --drawer-width needs a value\n"},
        {{"icon-update", icon, "--drawer-height", "12px"},
         1,
         "icon-update: invalid value '12px' for --drawer-height\n"},
        // hdiutil-find-mount: never an error.
        {{"hdiutil-find-mount", "/nonexistent/image.iso"}, 0, ""},
        // adf and lha.
        {{"adf"}, 1, "Usage: diskwright adf <extract> ...\n"},
        {{"adf", "unpack"}, 1, "diskwright adf: unknown subcommand 'unpack'\n"},
        {{"adf", "extract", "a.adf"},
         1,
         "Usage: diskwright adf extract <adf-path> <host-dir> [--uaemetadata]\n"},
        {{"adf", "extract", "a.adf", "--uaemetadata", "UaeFsDb"},
         1,
         "Usage: diskwright adf extract <adf-path> <host-dir> [--uaemetadata]\n"},
        {{"lha"}, 1, "Usage: diskwright lha <extract> ...\n"},
        {{"lha", "x"}, 1, "diskwright lha: unknown subcommand 'x'\n"},
        {{"lha", "extract", "a.lha"}, 1, "Usage: diskwright lha extract <lha-path> <host-dir>\n"},
        {{"lha", "list"}, 1, "Usage: diskwright lha list <lha-path>\n"},
        {{"lha", "test"}, 1, "Usage: diskwright lha test <lha-path>\n"},
        // disk: top words and inspection.
        {{"disk"}, 1, "Usage: diskwright disk <info|rdb-info|rdb-build|rdb-reinit|rdb-format|fs|fat> ...\n"},
        {{"disk", "info"}, 1, "Usage: diskwright disk <info|rdb-info> <image-path>\n"},
        {{"disk", "rdb-info"}, 1, "Usage: diskwright disk <info|rdb-info> <image-path>\n"},
        {{"disk", "inf", "img"}, 1, "diskwright disk: unknown subcommand 'inf'\n"},
        {{"disk", "fs"}, 1, "Usage: diskwright disk fs <dir|mkdir|copy|extract> ...\n"},
        {{"disk", "fat"},
         1,
         "Usage: diskwright disk fat <dir|mkdir|copy|copydir|extract|delete|exists> ...\n"},
        // rdb-build.
        {{"disk", "rdb-build", "img"}, 1, rdbBuildUsage},
        {{"disk", "rdb-build", "img", "1e8", "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: invalid size '1e8'\n"},
        {{"disk", "rdb-build", "img", "0", "--part", "DH0:DOS3"}, 1, "disk rdb-build: invalid size '0'\n"},
        {{"disk", "rdb-build", "img", "-512", "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: invalid size '-512'\n"},
        {{"disk", "rdb-build", "img", "100000000"}, 1, "disk rdb-build: at least one --part is required\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part"}, 1, "disk rdb-build: --part needs a spec\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part", "DH0"},
         1,
         "disk rdb-build: invalid partition spec 'DH0'\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part", "DH0:DOS9"},
         1,
         "disk rdb-build: invalid partition spec 'DH0:DOS9'\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part", "D/H0:DOS3"},
         1,
         "disk rdb-build: invalid partition spec 'D/H0:DOS3'\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part", "DH0:DOS3", "--fat-lba"},
         1,
         "disk rdb-build: --fat-lba needs a value\n"},
        {{"disk", "rdb-build", "img", "100000000", "--fat-sectors", "x", "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: invalid value 'x' for --fat-sectors\n"},
        {{"disk", "rdb-build", "img", "100000000", "--rdb-lba", "-3", "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: invalid value '-3' for --rdb-lba\n"},
        {{"disk", "rdb-build", "img", "100000000", "--max-transfer", "0x", "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: invalid value '0x' for --max-transfer\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part", "DH0:DOS3", "--mask"},
         1,
         "disk rdb-build: --mask needs a hex value\n"},
        {{"disk", "rdb-build", "img", "100000000", "--part", "DH0:DOS3", "--bogus"},
         1,
         "disk rdb-build: unknown argument '--bogus'\n"},
        {{"disk", "rdb-build", "img", "100000000", "--mbr", "--fat-sectors", "65536", "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: --mbr requires --fat-sectors and --rdb-lba\n"},
        {{"disk", "rdb-build", "img", "100000000", "--mbr", "--fat-sectors", "65536", "--rdb-lba", "0",
          "--part", "DH0:DOS3"},
         1,
         "disk rdb-build: --mbr requires --fat-sectors and --rdb-lba\n"},
        // rdb-reinit: options come in pairs.
        {{"disk", "rdb-reinit"}, 1, rdbReinitUsage},
        {{"disk", "rdb-reinit", "img"}, 1, "disk rdb-reinit: at least one --part is required\n"},
        {{"disk", "rdb-reinit", "img", "--part", "DH0:DOS3", "extra"},
         1,
         "disk rdb-reinit: unknown argument 'extra'\n"},
        {{"disk", "rdb-reinit", "img", "--part"}, 1, "disk rdb-reinit: --part needs a spec\n"},
        {{"disk", "rdb-reinit", "img", "--part", ":DOS3"}, 1, "disk rdb-reinit: invalid spec ':DOS3'\n"},
        {{"disk", "rdb-reinit", "img", "--part", "Work/A:DOS3"},
         1,
         "disk rdb-reinit: invalid spec 'Work/A:DOS3'\n"},
        {{"disk", "rdb-reinit", "img", "--slice-lba", "x", "--part", "DH0:DOS3"},
         1,
         "disk rdb-reinit: invalid value 'x' for --slice-lba\n"},
        // rdb-format.
        {{"disk", "rdb-format", "img"},
         1,
         "Usage: diskwright disk rdb-format <image> <partition-name> [<volume-name>] [--slice-lba N]\n"},
        {{"disk", "rdb-format", "img", ""},
         1,
         "Usage: diskwright disk rdb-format <image> <partition-name> [<volume-name>] [--slice-lba N]\n"},
        {{"disk", "rdb-format", "img", "DH0", "Vol", "more"},
         1,
         "disk rdb-format: unexpected argument 'more'\n"},
        {{"disk", "rdb-format", "img", "DH0", "--slice-lba"},
         1,
         "disk rdb-format: --slice-lba needs a value\n"},
        // rdb-fs-add.
        {{"disk", "rdb-fs-add", "img", "bin"},
         1,
         "Usage: diskwright disk rdb-fs-add <image> <fs-binary> <dostype> [--name X] [--fs-version maj.min] "
         "[--replace] [--slice-lba N]\n"},
        {{"disk", "rdb-fs-add", "img", "bin", "PFS9x"}, 1, "disk rdb-fs-add: invalid dostype 'PFS9x'\n"},
        {{"disk", "rdb-fs-add", "img", "bin", "pds3", "--fs-version", "19"},
         1,
         "disk rdb-fs-add: --fs-version needs <major>.<minor>\n"},
        {{"disk", "rdb-fs-add", "img", "bin", "pds3", "--fs-version", "19.x"},
         1,
         "disk rdb-fs-add: --fs-version needs <major>.<minor>\n"},
        {{"disk", "rdb-fs-add", "img", "bin", "pds3", "--fs-version"},
         1,
         "disk rdb-fs-add: --fs-version needs <major>.<minor>\n"},
        {{"disk", "rdb-fs-add", "img", "bin", "pds3", "--name"},
         1,
         "disk rdb-fs-add: --name needs a value\n"},
        {{"disk", "rdb-fs-add", "img", "bin", "pds3", "--slice-lba", "1.5"},
         1,
         "disk rdb-fs-add: invalid value '1.5' for --slice-lba\n"},
        // fat-format.
        {{"disk", "fat-format", "img"},
         1,
         "Usage: diskwright disk fat-format <image> <volume-label> [--mbr-index N]\n"},
        {{"disk", "fat-format", "img", "BOOT", "--mbr-index"},
         1,
         "disk fat-format: --mbr-index needs a value\n"},
        // disk fs.
        {{"disk", "fs", "dir", "img"},
         1,
         "Usage: diskwright disk fs dir <image> <partition> [<amiga-path>] [--recursive] [--protection]\n"},
        {{"disk", "fs", "frob", "img"}, 1, "disk fs: unknown subcommand 'frob'\n"},
        {{"disk", "fs", "frob", "img", "DH0"}, 1, "disk fs: unknown subcommand 'frob'\n"},
        {{"disk", "fs", "mkdir", "img", "DH0"},
         1,
         "Usage: diskwright disk fs mkdir <image> <partition> <amiga-path>\n"},
        {{"disk", "fs", "copy", "img", "DH0", "src"},
         1,
         "Usage: diskwright disk fs copy <image> <partition> <host-src> <amiga-dst>\n"},
        {{"disk", "fs", "copy", "img", "DH0", "--uaemetadata", "UaeMetafile", "src"},
         1,
         "Usage: diskwright disk fs copy <image> <partition> <host-src> <amiga-dst>\n"},
        {{"disk", "fs", "extract", "img", "DH0", "S"},
         1,
         "Usage: diskwright disk fs extract <image> <partition> <amiga-src> <host-dst>\n"},
        {{"disk", "fs", "delete", "img", "DH0"},
         1,
         "Usage: diskwright disk fs delete <image> <partition> <amiga-path>\n"},
        {{"disk", "fs", "dir", "img", "DH0", "--slice-lba"}, 1, "disk fs: --slice-lba needs a value\n"},
        {{"disk", "fs", "dir", "--slice-lba", "abc", "img", "DH0"},
         1,
         "disk fs: invalid value 'abc' for --slice-lba\n"},
        // disk fat.
        {{"disk", "fat", "dir"}, 1, "Usage: diskwright disk fat dir <image> [<fat-path>]\n"},
        {{"disk", "fat", "frob", "img"}, 1, "disk fat: unknown subcommand 'frob'\n"},
        {{"disk", "fat", "exists", "img"}, 1, "Usage: diskwright disk fat exists <image> <fat-path>\n"},
        {{"disk", "fat", "mkdir", "img"}, 1, "Usage: diskwright disk fat mkdir <image> <fat-path>\n"},
        {{"disk", "fat", "copy", "img", "src"},
         1,
         "Usage: diskwright disk fat copy <image> <host-src> <fat-dst>\n"},
        {{"disk", "fat", "copydir", "img", "src"},
         1,
         "Usage: diskwright disk fat copydir <image> <host-src-dir> <fat-dst-dir>\n"},
        {{"disk", "fat", "extract", "img", "--recursive", "src"},
         1,
         "Usage: diskwright disk fat extract <image> <fat-src> <host-dst>\n"},
        {{"disk", "fat", "delete", "img"}, 1, "Usage: diskwright disk fat delete <image> <fat-path>\n"},
        {{"disk", "fat", "dir", "img", "--mbr-index", "one"},
         1,
         "disk fat: invalid value 'one' for --mbr-index\n"},
    };
}

} // namespace

// The checks are EXPECT and not ASSERT, so one changed message does not hide the result of the
// rows after it.
TEST(ToolArgs, UsageTextsAndStatuses) {
    // The table is returned by value. The loop keeps that temporary alive until it ends, so the
    // reference to each row stays valid.
    for (const auto& c : cases()) {
        // Collects the command line for the failure message, since the row number alone would not
        // be shown. The brackets make empty words and blanks visible: an empty value after -t
        // appears as "[-t] [] ".
        std::string line;
        for (auto& a : c.args)
            line += "[" + a + "] ";
        // Only the words after the program name are passed, so the empty list of the first row has
        // to bring up the top-level usage text.
        auto r = runInProcess(c.args);
        // Checked apart from the text, because a script sees the status first and a message can be
        // right while the status is wrong.
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.err, c.err) << line;
        EXPECT_EQ(r.out, c.out) << line;
    }
}

// Kit failures end with status 2 and the command's own prefix before the kit's description.
TEST(ToolArgs, KitFailuresEndWithStatusTwo) {
    // The folder is missing as well as the file, so neither opening nor creating the image can
    // succeed. That matters for commands that write: the test leaves no image behind.
    const std::string missing = "/nonexistent-dir/none.img";
    // Each command line here satisfies the argument rules, so that the failure comes from the work
    // itself. With a bad size or spec, rdb-build would end with status 1 before touching the
    // image, and the row would no longer test what it is for. The rdb-fs-add row names a missing
    // file for both image and binary, so it does not tell which of the two is opened first.
    struct Failing {
        std::vector<std::string> args;
        // The prefixes do not share one form, so each is spelled out: info and rdb-info begin with
        // the program name, the others do not. For disk fs and disk fat the prefix here includes
        // the subcommand, as in "disk fs dir: ", while a bad option value in the table above is
        // reported under "disk fs: " alone.
        std::string prefix;
    } failing[] = {
        {{"disk", "info", missing}, "diskwright disk info: "},
        {{"disk", "rdb-info", missing}, "diskwright disk rdb-info: "},
        {{"disk", "rdb-build", missing, "100000000", "--part", "DH0:DOS3"}, "disk rdb-build: "},
        {{"disk", "rdb-reinit", missing, "--part", "DH0:DOS3"}, "disk rdb-reinit: "},
        {{"disk", "rdb-format", missing, "DH0"}, "disk rdb-format: "},
        {{"disk", "rdb-fs-add", missing, missing, "PDS3"}, "disk rdb-fs-add: "},
        {{"disk", "fat-format", missing, "BOOT"}, "disk fat-format: "},
        {{"disk", "fs", "dir", missing, "DH0"}, "disk fs dir: "},
        {{"disk", "fat", "exists", missing, "/x"}, "disk fat exists: "},
        {{"adf", "extract", missing, "/nonexistent-dir/out"}, "adf extract: "},
        {{"lha", "extract", missing, "/nonexistent-dir/out"}, "lha extract: "},
        {{"lha", "list", missing}, "lha list: "},
        {{"lha", "test", missing}, "lha test: "},
    };
    for (const auto& f : failing) {
        auto r = runInProcess(f.args);
        // Status 2 lets a caller tell a command that was understood but failed from one whose
        // arguments were refused, which ends with 1.
        EXPECT_EQ(r.status, 2) << f.prefix;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "begins with" test: it gives 0 when the prefix leads the text and npos otherwise. The
        // description after it is left open, as its wording belongs to the kit.
        EXPECT_EQ(r.err.rfind(f.prefix, 0), 0u) << r.err;
        // The 1 stands for the closing newline. "lha list: " has 10 characters, so prefix and
        // newline alone make 11 and fail; at least 12 are needed, which means some description was
        // printed.
        EXPECT_GT(r.err.size(), f.prefix.size() + 1) << "no description after " << f.prefix;
        // The kit's description must be closed by a newline, so that whatever is printed next
        // starts on its own line.
        EXPECT_EQ(r.err.back(), '\n');
    }
}
