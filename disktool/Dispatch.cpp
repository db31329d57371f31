/*
 * Turns an argument vector into one command call and an exit status. run wraps both streams in
 * escaping buffers and calls dispatch, which tries help and version first, then a table of
 * commands with fixed operand counts, then commands that need their own parsing, and last the adf,
 * lha and disk groups, which choose a sub-command themselves. Failures travel as exceptions: usage
 * errors and fail throw CommandExit, and run turns other standard exceptions into a message and a
 * status. The first match in dispatch ends the search, so the order of its steps matters.
 */
#include "disktool/Dispatch.hpp"

#include <exception>
#include <functional>
#include <ostream>

#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/cli/ShownOutput.hpp"
#include "disktool/commands/Commands.hpp"

#include "OrvaneBuildVersion.hpp"

namespace diskwright {

namespace {

using Handler = std::function<void(const Args&, std::ostream&, std::ostream&)>;

// A command matched by its exact word that takes exactly count operands; usage is printed when the
// number differs. An empty handler marks a command that dispatch has to call itself.
struct FixedCommand {
    const char* word;
    size_t count;
    const char* usage;
    Handler handler;
};

// Here and in the other group functions, a starts at the sub-command: program path and group word
// are already gone. rest keeps any "--", so adfExtract receives its arguments as typed.
void dispatchAdf(const Args& a, std::ostream& out, std::ostream& err) {
    if (a.empty())
        exitWithUsage(err, "adf <extract> ...");
    Args rest(a.begin() + 1, a.end());
    if (a[0] == "extract") {
        adfExtract(rest, out, err);
        return;
    }
    fail(err, "diskwright adf: unknown subcommand '" + a[0] + "'", 1);
}

void dispatchLha(const Args& a, std::ostream& out, std::ostream& err) {
    if (a.empty())
        exitWithUsage(err, "lha <extract> ...");
    // "--" is dropped before the operands are counted, so "extract -- a.lha out" still leaves the
    // two that extract needs.
    const Args rest = splitAtEndOfOptions(Args(a.begin() + 1, a.end())).values;
    const std::string& word = a[0];
    if (word == "extract") {
        if (rest.size() != 2)
            exitWithUsage(err, "lha extract <lha-path> <host-dir>");
        lhaExtract(rest, out, err);
    } else if (word == "list") {
        if (rest.size() != 1)
            exitWithUsage(err, "lha list <lha-path>");
        lhaList(rest, out, err);
    } else if (word == "test") {
        if (rest.size() != 1)
            exitWithUsage(err, "lha test <lha-path>");
        lhaTest(rest, out, err);
    } else {
        fail(err, "diskwright lha: unknown subcommand '" + word + "'", 1);
    }
}

// Sub-commands other than info and rdb-info get their arguments with "--" still in place; for
// those two it is removed and the operands are counted here.
void dispatchDisk(const Args& a, std::ostream& out, std::ostream& err) {
    if (a.empty())
        exitWithUsage(err, "disk <info|rdb-info|rdb-build|rdb-reinit|rdb-format|fs|fat> ...");
    const std::string& word = a[0];
    Args rest(a.begin() + 1, a.end());
    if (word == "rdb-build")
        rdbBuild(rest, out, err);
    else if (word == "rdb-reinit")
        rdbReinit(rest, out, err);
    else if (word == "rdb-format")
        rdbFormat(rest, out, err);
    else if (word == "rdb-fs-add")
        rdbFsAdd(rest, out, err);
    else if (word == "fat-format")
        fatFormat(rest, out, err);
    else if (word == "fs") {
        if (rest.empty())
            exitWithUsage(err, "disk fs <dir|mkdir|copy|extract> ...");
        fsCommand(rest, out, err);
    } else if (word == "fat") {
        if (rest.empty())
            exitWithUsage(err, "disk fat <dir|mkdir|copy|copydir|extract|delete|exists> ...");
        fatCommand(rest, out, err);
    } else {
        // Tested before the operands are counted, so a mistyped word is reported as unknown
        // instead of being answered with the usage of info. fail throws, so nothing below runs for
        // such a word.
        if (word != "info" && word != "rdb-info")
            fail(err, "diskwright disk: unknown subcommand '" + word + "'", 1);
        const Args operands = splitAtEndOfOptions(rest).values;
        if (operands.size() != 1)
            exitWithUsage(err, "disk <info|rdb-info> <image-path>");
        diskInspect(word, operands, out, err);
    }
}

const char* const synopsis = R"(Usage:
  diskwright <command> [arguments...]
  diskwright --help
  diskwright --version
  diskwright adf extract <adf-path> <host-dir> [--uaemetadata]
  diskwright lha extract|list|test <lha-path> [<host-dir>]
  diskwright disk info|rdb-info <image>
  diskwright disk rdb-build|rdb-reinit|rdb-format|rdb-fs-add|fat-format <image> ...
  diskwright disk fs dir|mkdir|copy|extract|delete <image> <partition> ...
  diskwright disk fat dir|exists|mkdir|copy|copydir|extract|delete <image> ...
)";

// Whether argument i names a command group that a sub-command follows ("disk", "disk fs").
bool isGroupWord(const std::vector<std::string>& args, size_t i) {
    // The caller must pass an index inside args. In "disk fs copy", indexes 1 and 2 are group
    // words and 3 is not; "fs" counts only directly after "disk".
    return args[i] == "disk" || args[i] == "adf" || args[i] == "lha" ||
           (i == 2 && args[1] == "disk" && (args[i] == "fs" || args[i] == "fat"));
}

// "--help" or "-h" as the command, or right after a command group ("disk --help").
bool asksForHelp(const std::vector<std::string>& args) {
    // Index 3 is the deepest place for help, as in "disk fs --help". The scan ends at the first
    // word that is no group, so in "strip-bom --help" the second word is left to the command as an
    // operand.
    for (size_t i = 1; i < args.size() && i <= 3; ++i) {
        if (args[i] == "--help" || args[i] == "-h")
            return true;
        if (!isGroupWord(args, i))
            return false;
    }
    return false;
}

// Each branch either returns or ends in a CommandExit; going on to the next one means that the
// word has not matched yet.
void dispatch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (asksForHelp(args)) {
        out << synopsis;
        return;
    }
    if (args.size() == 2 && args[1] == "--version") {
        out << "diskwright " << ORVANE_BUILD_VERSION << "\n";
        return;
    }
    // Has to come before args[1] and args.begin() + 2 are used, which need at least two elements.
    if (args.size() < 2)
        fail(err, "Usage: diskwright <command> [args...]", 1);
    const std::string& word = args[1];
    const Args all(args.begin() + 2, args.end());
    // The commands below take no options (but regex-replace's leading one): "--" is only dropped.
    const CommandArguments split = splitAtEndOfOptions(all);
    // a lacks the first "--" while all keeps it. A command that parses its own options must be
    // given all, because a alone no longer shows where the options ended.
    const Args& a = split.values;

    // Built once, on the first call that gets this far. patch-info-stack has no handler because
    // its size is parsed before the call; the loop must catch it by name before c.handler is used,
    // since calling an empty std::function throws.
    static const FixedCommand fixed[] = {
        {"sanitize-filenames", 1, "sanitize-filenames <dir>", sanitizeFilenames},
        {"patch-info-borderless", 1, "patch-info-borderless <file>", patchInfoBorderless},
        {"patch-info-borderless-dir", 1, "patch-info-borderless-dir <dir>", patchInfoBorderlessDir},
        {"patch-info-stack", 2, "patch-info-stack <file> <size>", nullptr},
        {"patch-info-type-drawer", 1, "patch-info-type-drawer <file>", patchInfoTypeDrawer},
        {"check-info-type", 1, "check-info-type <file>", checkInfoType},
        {"patch-wbpattern", 2, "patch-wbpattern <prefs-file> <backdrop-path>", patchWBPattern},
        {"patch-keymap", 2, "patch-keymap <prefs-file> <keymap>", patchKeymap},
        {"patch-library-name", 2, "patch-library-name <amiga-library-file> <new-ln-name>", patchLibraryName},
        {"hdiutil-find-mount", 1, "hdiutil-find-mount <iso-path>", findIsoMount},
        {"strip-bom", 1, "strip-bom <file>", stripBom},
        {"normalize-endings", 1, "normalize-endings <file>", normalizeEndings},
        {"replace-line-prefix", 3, "replace-line-prefix <file> <prefix> <replacement>", replaceLinePrefix},
        {"insert-before-line", 3, "insert-before-line <file> <pattern> <text>", insertBeforeLine},
    };
    for (auto& c : fixed) {
        if (word != c.word)
            continue;
        if (a.size() != c.count)
            exitWithUsage(err, c.usage);
        if (word == "patch-info-stack") {
            // "4096" passes; "4k" and "4294967296" give no value, the second because it exceeds 32
            // bits, and both end with the usage line.
            auto size = parseUInt32(a[1]);
            if (!size)
                exitWithUsage(err, c.usage);
            patchInfoStack(a, *size, out, err);
            return;
        }
        c.handler(a, out, err);
        return;
    }
    if (word == "regex-replace") {
        bool caseInsensitive = false;
        Args rest = a;
        // mayBeOption tells the option from a file of the same name: with "-- --case-insensitive p
        // r" the "--" stood at index 0, so operandsFrom is 0 and the word stays the file operand.
        if (!rest.empty() && split.mayBeOption(0) && rest[0] == "--case-insensitive") {
            caseInsensitive = true;
            rest.erase(rest.begin());
        }
        if (rest.size() != 3)
            exitWithUsage(err, "regex-replace [--case-insensitive] <file> <pattern> <replacement>");
        regexReplace(rest, caseInsensitive, out, err);
        return;
    }
    if (word == "icon-export-tooltypes" || word == "icon-import-tooltypes") {
        if (a.size() != 2)
            exitWithUsage(err, word == "icon-export-tooltypes"
                                   ? "icon-export-tooltypes <info-file> <output-txt>"
                                   : "icon-import-tooltypes <info-file> <input-txt>");
        (word == "icon-export-tooltypes" ? iconExportToolTypes : iconImportToolTypes)(a, out, err);
        return;
    }
    if (word == "icon-update") {
        if (a.empty())
            exitWithUsage(err, "icon-update <info-file> [--type N] [-t N] [--current-x X] [--current-y Y] "
                               "[--drawer-x X] [--drawer-y Y] [--drawer-width W] [--drawer-height H]");
        // a only served to check that something besides "--" was given; the command itself gets
        // the unsplit arguments.
        iconUpdate(all, out, err);
        return;
    }
    // The groups parse their own options, "--" among them.
    if (word == "adf")
        return dispatchAdf(all, out, err);
    if (word == "lha")
        return dispatchLha(all, out, err);
    if (word == "disk")
        return dispatchDisk(all, out, err);
    fail(err, "diskwright: unknown command '" + word + "'", 1);
}

// The command as its messages name it: "disk fs copy", "disk rdb-build", "lha list", "strip-bom".
std::string commandName(const std::vector<std::string>& args) {
    std::string name;
    // Group words are collected until the first other word, which is included and ends the name:
    // "lha list a.lha" gives "lha list". Without a command the name is empty.
    for (size_t i = 1; i < args.size() && i <= 3; ++i) {
        name += (i > 1 ? " " : "") + args[i];
        if (!isGroupWord(args, i))
            break;
    }
    return name;
}

// Selects the commands whose unmapped errors get their status from failWithKitError; for the
// others run uses 1.
bool isDiskCommand(const std::vector<std::string>& args) {
    return args.size() > 1 && (args[1] == "disk" || args[1] == "adf" || args[1] == "lha");
}

} // namespace

int run(const std::vector<std::string>& args, std::ostream& shownOut, std::ostream& shownErr) {
    ShownOutput out(shownOut);
    ShownOutput err(shownErr);
    int status = 0;
    try {
        // Two levels are needed because the handlers of the inner try themselves throw
        // CommandExit, which a sibling handler of the same try could not catch. The outer one
        // reads the status in both cases.
        try {
            dispatch(args, out, err);
        } catch (const CommandExit&) {
            // Its message has already been written, so it passes through unchanged.
            throw;
        } catch (const std::exception& e) {
            // An error no command mapped itself (a kit error from a check made before the
            // command's own handling, a host filesystem error, memory running out) ends the
            // command as the manual says, never the process.
            out.flush();
            // failWithKitError does not return, so the line after it is reached only by the other
            // commands.
            if (isDiskCommand(args))
                failWithKitError(err, commandName(args), e);
            fail(err, commandName(args) + ": " + describeError(e), 1);
        }
    } catch (const CommandExit& e) {
        status = e.status;
    }
    // Flushing also hands over a last line without a newline, which the buffer holds back until
    // then.
    out.flush();
    err.flush();
    return status;
}

} // namespace diskwright
