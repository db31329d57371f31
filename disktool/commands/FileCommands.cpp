/*
 * Runs the `disk fs` commands on Amiga partitions and the `disk fat` commands on FAT32 ones. Both
 * sort their arguments into options and positionals, look the subcommand up in a table that gives
 * its argument counts and usage line, open the volume, and then branch on the subcommand. Checks
 * that need no disk come before the volume is opened. Errors thrown by the volume classes are
 * turned into a message and an exit status in the handlers at the end of each command, where their
 * order decides whether an extraction's output is kept or removed.
 */
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/HostDestination.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace diskwright {

namespace {

// Both results are at least 11 characters wide, so names line up: 1234 gets seven spaces in front,
// and a directory gets blanks. A size of more than 11 digits is printed whole and pushes its name
// to the right.
std::string sizeColumn(bool isDirectory, int64_t size) {
    if (isDirectory)
        return std::string(11, ' ');
    char text[32];
    std::snprintf(text, sizeof text, "%11lld", static_cast<long long>(size));
    return text;
}

// ICU puts U+FFFD in place of bytes that are not valid UTF-8, so a damaged name can still be
// compared and sorted without an error.
icu::UnicodeString unicode(const std::string& utf8) {
    return icu::UnicodeString::fromUTF8(utf8);
}

// Gives the sort key of the FAT listing and is not meant for display. toUTF8String appends, so out
// has to start empty.
std::string lowerCased(const std::string& utf8) {
    std::string out;
    unicode(utf8).toLower().toUTF8String(out);
    return out;
}

// Compares by full Unicode case folding, not letter by letter, so names of different length can
// match: "Straße" equals "STRASSE".
bool equalIgnoringCase(const std::string& a, const std::string& b) {
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

// One set of options serves all `disk fs` subcommands. An option that a subcommand has no use for,
// such as --recursive with mkdir, is accepted and has no effect.
struct FsOptions {
    // Empty unless --slice-lba was given; never negative, since the parser refuses that.
    std::optional<int64_t> sliceLBA;
    bool recursive = false;
    bool protection = false;
    bool uaeMetadata = false;
    // The subcommand word is not in here: [0] is the image, [1] the partition, and [2] and [3] are
    // the paths.
    Args positionals;
};

// A name as listings print it: a damaged or hostile volume may hold names such as ".." or
// "a/../b", which must not read as a path leaving the folder, and control characters, which
// must not drive the terminal. Those characters are shown as \xHH (and "\" as "\\").
std::string shownName(const std::string& name) {
    // Dots are escaped just when they are the whole name: ".." is shown as \x2E\x2E, while
    // "a/../b" becomes a\x2F..\x2Fb and "read.me" stays as it is.
    const bool dotsOnly = name == "." || name == "..";
    std::string out;
    // The bytes must be unsigned: with a signed char the bytes of a UTF-8 letter would be
    // negative, fall below 0x20 and be escaped. As it is, bytes from 0x80 up pass through whole.
    for (unsigned char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F || c == '/' || (dotsOnly && c == '.')) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Whether a listed name can be used again as a path component.
bool navigable(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The entry at `path`, found through its parent's listing (names match without regard to case,
// as on the Amiga); none when it is not there. The root has no entry.
std::optional<AmigaVolumeEntry> entryAt(AmigaVolumeOperations& volume, const std::string& path) {
    auto components = splitPathComponents(path);
    if (components.empty())
        return std::nullopt;
    // A copy and not a reference, because pop_back destroys the component. For Work/Docs/a.txt the
    // folder Work/Docs is listed and a.txt looked up in it.
    const std::string last = components.back();
    components.pop_back();
    std::vector<AmigaVolumeEntry> siblings;
    try {
        siblings = volume.listEntries(joinPathComponents(components, components.size()));
    } catch (const AmigaDiskError& e) {
        // A parent that is missing, or that is itself a file, just means that the entry is not
        // there. Other errors say something about the disk and go on to the caller.
        if (e.kind() == AmigaDiskError::Kind::pathNotFound || e.kind() == AmigaDiskError::Kind::notADirectory)
            return std::nullopt;
        throw;
    }
    // The first match in listing order wins.
    for (auto& e : siblings)
        if (equalIgnoringCase(e.name, last))
            return e;
    return std::nullopt;
}

// `disk fs dir` on a path that names a file: the file's own line from its parent's listing.
void listSingleFile(AmigaVolumeOperations& volume, const std::string& path, std::ostream& out,
                    std::ostream& err) {
    // The name printed is the one stored on the volume, which may differ in case from the path
    // that was typed.
    if (auto e = entryAt(volume, path)) {
        out << "  Type  Size        Name\n";
        out << "  FILE  " << sizeColumn(false, e->byteSize) << "  " << shownName(e->name) << "\n";
        return;
    }
    fail(err, "disk fs dir: '" + path + "' not found", 1);
}

// Depth first, each folder followed by its contents, paths relative to the folder listed.
void listRecursive(AmigaVolumeOperations& volume, const std::string& path, const std::string& shownPrefix,
                   int depth, std::ostream& out) {
    // Bounds the recursion, so a damaged volume whose folders contain each other ends in an error
    // and not in an exhausted stack. The folder asked for is depth 0, and depth 256 is still
    // listed.
    if (depth > 256)
        throw AmigaDiskError::invalidGeometry("directories nested too deeply");
    for (const auto& e : volume.listEntries(path)) {
        const std::string shown =
            shownPrefix.empty() ? shownName(e.name) : shownPrefix + "/" + shownName(e.name);
        out << shown << "\n";
        // Links are printed but not entered, since one may lead back to a folder above it. Names
        // that are not navigable are printed too, but joined to the path they would address some
        // other place.
        if (e.isDirectory && !e.link && navigable(e.name))
            listRecursive(volume, joinAmigaPath(path, e.name), shown, depth + 1, out);
    }
}

void fsDir(AmigaVolumeOperations& volume, const FsOptions& o, std::ostream& out, std::ostream& err) {
    // An empty path stands for the volume root.
    const std::string path = o.positionals.size() > 2 ? o.positionals[2] : "";
    std::vector<AmigaVolumeEntry> entries;
    try {
        if (o.recursive) {
            // When path names a file, the first listing throws before a line is printed, so the
            // handler below can still print the single-file form.
            listRecursive(volume, path, "", 0, out);
            return;
        }
        entries = volume.listEntries(path);
    } catch (const AmigaDiskError& e) {
        // A path asked for and not there is the caller's mistake (status 1), not a disk failure.
        if (e.kind() == AmigaDiskError::Kind::pathNotFound)
            fail(err, "disk fs dir: '" + path + "' not found", 1);
        if (e.kind() != AmigaDiskError::Kind::notADirectory)
            throw;
        listSingleFile(volume, path, out, err);
        return;
    }
    if (entries.empty()) {
        out << "(empty)\n";
        return;
    }
    // The header and the rows test the same flag, so the Prot column appears in both or in
    // neither.
    out << (o.protection ? "  Type  Prot      Size        Name\n" : "  Type  Size        Name\n");
    for (auto& e : entries) {
        out << "  " << (e.isDirectory ? "DIR " : "FILE") << "  ";
        if (o.protection)
            out << UaeMetafile::maskString(e.protection) << "  ";
        out << sizeColumn(e.isDirectory, e.byteSize) << "  " << shownName(e.name) << "\n";
    }
}

// `cp FILE FOLDER` copies into the folder; so does `copy` when the destination is an existing
// folder and the source a file.
std::string copyDestination(const std::string& hostSource, const std::string& destination,
                            bool destinationIsFolder) {
    // With an error code is_directory returns false instead of throwing, so a source that cannot
    // be examined is treated as a file here and left for the copy itself to report.
    std::error_code ec;
    if (!destinationIsFolder || fs::is_directory(hostSource, ec))
        return destination;
    const std::string name = fs::path(hostSource).filename().string();
    // Copying /tmp/a.txt to the folder Work/Docs gives the components Work, Docs and a.txt; for
    // the root the name alone is left.
    auto components = splitPathComponents(destination);
    components.push_back(name);
    return joinPathComponents(components, components.size());
}

// Has to be called before a[i + 1] is read. It checks just that an argument follows, so in
// "--slice-lba --recursive" the second word is taken as the value and then refused because it is
// no number.
void failUnlessValue(std::ostream& err, const std::string& prefix, const Args& a, size_t i) {
    if (i + 1 >= a.size())
        fail(err, prefix + a[i] + " needs a value", 1);
}

} // namespace

void fsCommand(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    // The caller must pass at least the subcommand; parsing starts behind it, at index 1.
    const std::string& word = a[0];
    FsOptions o;
    for (size_t i = 1; i < a.size(); ++i) {
        const std::string& arg = a[i];
        if (!split.mayBeOption(i)) {
            o.positionals.push_back(arg);
        } else if (arg == "--slice-lba") {
            failUnlessValue(err, "disk fs: ", a, i);
            auto n = parseInt64(a[i + 1]);
            if (!n || *n < 0)
                fail(err, "disk fs: invalid value '" + a[i + 1] + "' for --slice-lba", 1);
            o.sliceLBA = *n;
            ++i;
        } else if (arg == "--recursive") {
            o.recursive = true;
        } else if (arg == "--protection") {
            o.protection = true;
        } else if (arg == "--uaemetadata") {
            o.uaeMetadata = true;
            // The format word after the flag is optional and is dropped, so it does not count as a
            // path.
            if (split.mayBeOption(i + 1) && (a[i + 1] == "UaeMetafile" || a[i + 1] == "UaeFsDb"))
                ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail(err, "disk fs: unknown option '" + arg + "'", 1);
        } else {
            o.positionals.push_back(arg);
        }
    }
    const Args& p = o.positionals;
    // minimum and maximum count the positionals with image and partition but without the
    // subcommand: dir takes 2 or 3, the third being the path.
    struct Word {
        const char* name;
        size_t minimum, maximum;
        const char* usage;
    };
    static const Word words[] = {
        {"dir", 2, 3, "disk fs dir <image> <partition> [<amiga-path>] [--recursive] [--protection]"},
        {"mkdir", 3, 3, "disk fs mkdir <image> <partition> <amiga-path>"},
        {"copy", 4, 4, "disk fs copy <image> <partition> <host-src> <amiga-dst>"},
        {"extract", 4, 4, "disk fs extract <image> <partition> <amiga-src> <host-dst>"},
        {"delete", 3, 3, "disk fs delete <image> <partition> <amiga-path>"},
    };
    auto known =
        std::find_if(std::begin(words), std::end(words), [&](const Word& w) { return word == w.name; });
    if (known == std::end(words))
        fail(err, "disk fs: unknown subcommand '" + word + "'", 1);
    if (p.size() < known->minimum || p.size() > known->maximum)
        exitWithUsage(err, known->usage);
    // p[2] exists here because the count check above has passed, and delete needs three
    // positionals. A path without components means the root.
    if (word == "delete" && splitPathComponents(p[2]).empty())
        fail(err, "disk fs delete: the volume root cannot be deleted", 1);
    // Listing and extracting only read: they work on write-protected images and cards.
    const bool readOnly = word == "dir" || word == "extract";
    // Filled just for extract, and declared outside the try so that the last handler can reach it.
    // For the other subcommands it stays empty and nothing on the host is removed.
    std::optional<CreatedHostDestination> destination;
    if (word == "extract")
        destination.emplace(p[3]);
    try {
        auto volume = openAmigaVolume(fs::path(p[0]), p[1], o.sliceLBA, readOnly, false);
        if (word == "dir") {
            fsDir(*volume, o, out, err);
        } else if (word == "mkdir") {
            volume->makeDirectory(p[2]);
            // Flushed before the success line, so a write that fails at this point ends in the
            // error handler and the folder is not announced as created.
            volume->flush();
            out << "disk fs mkdir: created '" << p[2] << "'\n";
        } else if (word == "copy") {
            // A missing host source is a failure to open an input (status 2), not a path of the
            // volume that was asked for.
            std::error_code ec;
            // symlink_status looks at the link itself, so a symbolic link whose target is gone
            // still counts as present.
            if (!fs::exists(fs::symlink_status(p[2], ec)))
                throw AmigaDiskError::cannotOpen(p[2], "no such file");
            const auto existing = entryAt(*volume, p[3]);
            // The root has to be tested on its own, because entryAt finds no entry for it.
            const bool intoFolder = splitPathComponents(p[3]).empty() || (existing && existing->isDirectory);
            const std::string target = copyDestination(p[2], p[3], intoFolder);
            volume->copyFromHost(p[2], target, o.uaeMetadata);
            volume->flush();
            out << "disk fs copy: '" << p[2] << "' \u2192 '" << target << "'\n";
        } else if (word == "extract") {
            try {
                volume->extractToHost(p[2], p[3]);
            } catch (const HostExtractionIncomplete& incomplete) {
                // Tells on out what was extracted and rethrows; the outer handler then gives the
                // reason on err and sets the status.
                out << "disk fs extract: '" << p[2] << "' \u2192 '" << p[3] << "' (incomplete)\n";
                throw;
            }
            out << "disk fs extract: '" << p[2] << "' \u2192 '" << p[3] << "'\n";
        } else {
            // Looked up first so that a path that is not there is reported as such before deletion
            // is tried.
            if (!entryAt(*volume, p[2]))
                throw AmigaDiskError::pathNotFound(p[2]);
            volume->deleteItem(p[2]);
            volume->flush();
            out << "disk fs delete: '" << p[2] << "'\n";
        }
    } catch (const CommandExit&) {
        // Whoever threw this has already written the message and chosen the status, so it must not
        // reach the handlers below.
        throw;
    } catch (const HostExtractionIncomplete& e) {
        // Lines already listed are pushed out before the error text, which keeps the two streams
        // in order on a terminal.
        out.flush();
        // The destination is left in place here: an incomplete extraction still holds files worth
        // keeping. The general handler below does remove it.
        fail(err, "disk fs " + word + ": " + e.what(), 1);
    } catch (const std::exception& e) {
        out.flush();
        if (destination)
            destination->removeIfCreated();
        failWithKitError(err, "disk fs " + word, e);
    }
}

void fatCommand(const Args& given, std::ostream& out, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    const std::string& word = a[0];
    // The first MBR slot is used unless --mbr-index names another.
    int64_t mbrIndex = 0;
    Args p;
    for (size_t i = 1; i < a.size(); ++i) {
        if (!split.mayBeOption(i)) {
            p.push_back(a[i]);
        } else if (a[i] == "--mbr-index") {
            failUnlessValue(err, "disk fat: ", a, i);
            auto n = parseInt64(a[i + 1]);
            // Refuses just what is not a number. A number such as -1 or 4 gets through and is
            // refused by the slot check further down, once the subcommand is known and can be
            // named in the message.
            if (!n)
                fail(err, "disk fat: invalid value '" + a[i + 1] + "' for --mbr-index", 1);
            mbrIndex = *n;
            ++i;
        } else if (a[i] == "--recursive") {
            // Accepted and ignored, as it always was: scripts pass it to every listing.
        } else if (a[i].size() > 1 && a[i][0] == '-') {
            fail(err, "disk fat: unknown option '" + a[i] + "'", 1);
        } else {
            p.push_back(a[i]);
        }
    }
    // The counts include the image but no partition, which is chosen by --mbr-index instead.
    // readOnly decides how the volume is opened, so a new subcommand that writes must have false
    // here.
    struct Word {
        const char* name;
        size_t minimum, maximum;
        const char* usage;
        bool readOnly;
    };
    static const Word words[] = {
        {"dir", 1, 2, "disk fat dir <image> [<fat-path>]", true},
        {"exists", 2, 2, "disk fat exists <image> <fat-path>", true},
        {"mkdir", 2, 2, "disk fat mkdir <image> <fat-path>", false},
        {"copy", 3, 3, "disk fat copy <image> <host-src> <fat-dst>", false},
        {"copydir", 3, 3, "disk fat copydir <image> <host-src-dir> <fat-dst-dir>", false},
        {"extract", 3, 3, "disk fat extract <image> <fat-src> <host-dst>", true},
        {"delete", 2, 2, "disk fat delete <image> <fat-path>", false},
    };
    auto known =
        std::find_if(std::begin(words), std::end(words), [&](const Word& w) { return word == w.name; });
    if (known == std::end(words))
        fail(err, "disk fat: unknown subcommand '" + word + "'", 1);
    if (p.size() < known->minimum || p.size() > known->maximum)
        exitWithUsage(err, known->usage);
    if (word == "delete" && splitPathComponents(p[1]).empty())
        fail(err, "disk fat delete: the volume root cannot be deleted", 1);
    // Tested before the destination is set up and the volume opened, so a wrong slot leaves the
    // host and the image untouched.
    if (mbrIndex < 0 || mbrIndex > 3)
        fail(err,
             "disk fat " + word + ": MBR slot " + std::to_string(mbrIndex) +
                 " not found (slots count from 0 to 3)",
             1);
    std::optional<CreatedHostDestination> destination;
    if (word == "extract")
        destination.emplace(p[2]);
    try {
        auto volume = FAT32Volume::open(p[0], mbrIndex, known->readOnly);
        if (word == "dir") {
            const std::string path = p.size() > 1 ? p[1] : "/";
            if (!volume->exists(path))
                fail(err, "disk fat dir: '" + path + "' not found", 1);
            std::vector<FAT32Entry> entries;
            try {
                entries = volume->listDirectory(path);
            } catch (const std::exception&) {
                entries.clear();
            }
            if (entries.empty()) {
                out << "(empty)\n";
                return;
            }
            // Each lower-cased key is worked out once, not at each comparison. The pointers lead
            // into entries, which must not grow or be reordered while sorted is in use.
            std::vector<std::pair<std::string, const FAT32Entry*>> sorted;
            for (auto& e : entries)
                sorted.emplace_back(lowerCased(e.name), &e);
            // Stable, so names whose keys are equal keep the order in which the volume listed
            // them.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            out << "  Type  Size        Name\n";
            for (auto& [key, e] : sorted)
                out << "  " << (e->isDirectory ? "DIR " : "FILE") << "  "
                    << sizeColumn(e->isDirectory, e->fileSize) << "  " << shownName(e->name) << "\n";
        } else if (word == "exists") {
            // Prints nothing: the answer is the exit status, with a normal return for a path that
            // exists and 1 for one that does not.
            if (!volume->exists(p[1]))
                throw CommandExit{1};
        } else if (word == "mkdir") {
            volume->makeDirectory(p[1]);
        } else if (word == "copy") {
            const auto components = splitPathComponents(p[2]);
            // The root is covered by the test for empty components in the next line, so a missing
            // entry does not make it a file name.
            const auto existing = volume->entry(components);
            const bool intoFolder = components.empty() || (existing && existing->isDirectory);
            volume->copyFromHost(p[1], copyDestination(p[1], p[2], intoFolder));
        } else if (word == "copydir") {
            volume->copyDirectoryFromHost(p[1], p[2]);
        } else if (word == "extract") {
            volume->copyToHost(p[1], p[2]);
        } else {
            if (!volume->exists(p[1]))
                throw AmigaDiskError::pathNotFound(p[1]);
            volume->deleteEntry(p[1]);
        }
    } catch (const CommandExit&) {
        throw;
    } catch (const std::exception& e) {
        out.flush();
        // Set for extract alone, so a failed mkdir or copy removes nothing from the host.
        if (destination)
            destination->removeIfCreated();
        failWithKitError(err, "disk fat " + word, e);
    }
}

} // namespace diskwright
