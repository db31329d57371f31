/*
 * Carries out the commands that work on single host files and folders: file names, icons,
 * preferences and text. Each is a thin layer that hands its arguments to a DiskKit class and turns
 * an exception into a message on err with status 1. The arguments are indexed without a check, so
 * the caller must have made sure of their number. Apart from iconUpdate, which parses options, the
 * values are taken purely by position, and the text commands share runTextEdit for their error
 * handling.
 */
#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "diskkit/formats/FilenameSanitizer.hpp"
#include "diskkit/formats/IconPatcher.hpp"
#include "diskkit/formats/PrefsPatcher.hpp"
#include "diskkit/formats/TextTransform.hpp"
#include "diskkit/formats/ToolingError.hpp"
#include "disktool/cli/CommandExit.hpp"
#include "disktool/cli/Parsing.hpp"
#include "disktool/commands/Commands.hpp"

using namespace DiskKit;

namespace diskwright {

void sanitizeFilenames(const Args& a, std::ostream& out, std::ostream& err) {
    FilenameSanitizer::Result result;
    try {
        result = FilenameSanitizer::sanitize(a[0]);
    } catch (const std::exception&) {
        fail(err, "Cannot enumerate: " + a[0], 1);
    }
    // The log is printed in any case, the summary just when something was renamed or skipped. With
    // two renamed and one skipped it reads "Sanitized 2 non-ASCII path(s) (2 renamed, 1 skipped)".
    for (auto& line : result.log)
        out << line << "\n";
    // The sanitiser never deletes anything: names it cannot give an ASCII form keep their name
    // and are counted as skipped (its log says why).
    if (result.renamed + result.skipped >= 1)
        out << "==> Sanitized " << result.renamed << " non-ASCII path(s) (" << result.renamed << " renamed, "
            << result.skipped << " skipped)\n";
}

void patchInfoBorderless(const Args& a, std::ostream&, std::ostream& err) {
    // Two outcomes end in status 1: an exception, which brings a message, and false, which ends
    // the command silently.
    bool patched = false;
    try {
        patched = IconPatcher::patchBorderless(a[0]);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
    // Already borderless (or no colour image): nothing changed, which callers treat as a failure.
    if (!patched)
        throw CommandExit{1};
}

void patchInfoBorderlessDir(const Args& a, std::ostream& out, std::ostream& err) {
    auto counts = IconPatcher::patchBorderlessDir(a[0]);
    // The summary comes before the failure, so it is seen even when some icons failed. Unlike in
    // the single-icon command, an icon that needed no change is no failure: 7 patched of 10 with
    // none failed ends normally.
    out << "==> Color Icons: " << counts.patched << "/" << counts.total << " set to borderless\n";
    if (counts.failed > 0)
        fail(err,
             "patch-info-borderless-dir: " + std::to_string(counts.failed) +
                 " icon(s) could not be read or written",
             1);
}

void patchInfoStack(const Args& a, uint32_t size, std::ostream&, std::ostream& err) {
    try {
        IconPatcher::patchStack(a[0], size);
    } catch (const std::exception&) {
        fail(err, "Cannot read: " + a[0], 1);
    }
}

void patchInfoTypeDrawer(const Args& a, std::ostream&, std::ostream& err) {
    try {
        IconPatcher::patchTypeDrawer(a[0]);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
}

void checkInfoType(const Args& a, std::ostream& out, std::ostream& err) {
    try {
        // infoType has returned before anything is written, so a failure leaves no partial line on
        // out.
        out << IconPatcher::infoType(a[0]) << "\n";
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
}

void patchWBPattern(const Args& a, std::ostream& out, std::ostream& err) {
    try {
        PrefsPatcher::patchWBPattern(a[0], a[1]);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
    out << "==> Patched WBPattern.prefs: PTRN[0] \u2192 " << a[1] << "\n";
}

void patchKeymap(const Args& a, std::ostream& out, std::ostream& err) {
    std::string previous;
    try {
        // Returns the keymap that was set before, which is needed for the message because the file
        // no longer holds it.
        previous = PrefsPatcher::patchKeymap(a[0], a[1]);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
    out << "==> Patched input.prefs keymap: \"" << previous << "\" -> \"" << a[1] << "\"\n";
}

void patchLibraryName(const Args& a, std::ostream& out, std::ostream& err) {
    bool ok = false;
    try {
        // The two callbacks pass lines on as they are produced, the first to out and the second to
        // err. They hold references to the streams and are good just for the length of this call.
        ok = PrefsPatcher::patchLibraryName(
            a[0], a[1], [&](const std::string& line) { out << line << "\n"; },
            [&](const std::string& line) { err << line << "\n"; });
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
    // No message is added here; false by itself becomes status 1.
    if (!ok)
        throw CommandExit{1};
}

// The text transforms fail only for a file that cannot be read or written back, and the two
// pattern commands also for a pattern that does not compile; either way the file is unchanged.
namespace {
// patternMessage replaces the error's own text just for an invalid pattern. Commands that take no
// pattern pass an empty string and get the error's description. The ToolingError handler must come
// first, as the general one would give what() for it.
template <typename Edit> void runTextEdit(std::ostream& err, const std::string& patternMessage, Edit edit) {
    try {
        edit();
    } catch (const ToolingError& e) {
        fail(err,
             e.kind() == ToolingError::Kind::invalidPattern && !patternMessage.empty() ? patternMessage
                                                                                       : e.description(),
             1);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
}
} // namespace

void stripBom(const Args& a, std::ostream&, std::ostream& err) {
    runTextEdit(err, "", [&] { TextTransform::stripBOM(a[0]); });
}

void normalizeEndings(const Args& a, std::ostream&, std::ostream& err) {
    runTextEdit(err, "", [&] { TextTransform::normalizeEndings(a[0]); });
}

void replaceLinePrefix(const Args& a, std::ostream&, std::ostream& err) {
    runTextEdit(err, "", [&] { TextTransform::replaceLinePrefix(a[0], a[1], a[2]); });
}

void insertBeforeLine(const Args& a, std::ostream&, std::ostream& err) {
    // The message is put together before the edit runs and is shown just when the pattern does not
    // compile.
    runTextEdit(err, "insert-before-line: invalid pattern: " + a[1],
                [&] { TextTransform::insertBeforeLine(a[0], a[1], a[2]); });
}

void regexReplace(const Args& a, bool caseInsensitive, std::ostream&, std::ostream& err) {
    runTextEdit(err, "regex-replace: invalid pattern: " + a[1],
                [&] { TextTransform::regexReplace(a[0], a[1], a[2], caseInsensitive); });
}

void iconExportToolTypes(const Args& a, std::ostream&, std::ostream& err) {
    try {
        IconPatcher::exportToolTypes(a[0], a[1]);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
}

void iconImportToolTypes(const Args& a, std::ostream&, std::ostream& err) {
    try {
        IconPatcher::importToolTypes(a[0], a[1]);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
}

} // namespace diskwright

namespace diskwright {

// Options take the next argument as their value. A value that is not a decimal number, or an
// option without a value, ends the command (status 1) naming the option, so a script's typo
// never passes as success. A number outside the field's range, and the words FREEX and FREEY
// for the position, leave the field as it is.
void iconUpdate(const Args& given, std::ostream&, std::ostream& err) {
    const CommandArguments split = splitAtEndOfOptions(given);
    const Args& a = split.values;
    // Starts out with nothing requested; the loop fills in the fields whose options were given
    // with a usable value.
    IconPatcher::UpdateSpec spec;
    // The optional returned holds a number whenever this returns at all, since fail does not come
    // back. The caller relies on that when it dereferences the result unchecked.
    auto numberFor = [&](const std::string& option, const std::string& value) -> std::optional<int64_t> {
        auto n = parseInt64(value);
        if (!n)
            fail(err, "icon-update: invalid value '" + value + "' for " + option, 1);
        return n;
    };
    auto inRange = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // The step is made in the body: one for a word that is no known option, two for an option and
    // its value. A value is therefore never read as an option itself.
    for (size_t i = 1; i < a.size();) {
        const std::string& option = a[i];
        const bool known = split.mayBeOption(i) &&
                           (option == "--type" || option == "-t" || option == "--current-x" ||
                            option == "--current-y" || option == "--drawer-x" || option == "--drawer-y" ||
                            option == "--drawer-width" || option == "--drawer-height");
        if (!known) {
            ++i;
            continue;
        }
        if (i + 1 >= a.size())
            fail(err, "icon-update: " + option + " needs a value", 1);
        const std::string& value = a[i + 1];
        i += 2;
        // Must come before numberFor, which would refuse these words. Each goes with its own axis:
        // --current-x FREEY is an invalid value and ends the command.
        if ((option == "--current-x" && value == "FREEX") || (option == "--current-y" && value == "FREEY"))
            continue;
        int64_t v = *numberFor(option, value);
        if (option == "--type" || option == "-t") {
            // Checked before the cast, which would wrap: 300 would turn into type 44, but is
            // passed over instead.
            if (inRange(v, 0, 255))
                spec.type = uint8_t(v);
        } else if (option == "--current-x" || option == "--current-y") {
            if (inRange(v, INT32_MIN, INT32_MAX))
                (option == "--current-x" ? spec.currentX : spec.currentY) = int32_t(v);
        } else if (inRange(v, INT16_MIN, INT16_MAX)) {
            // The tests above have dealt with the type and the current position, so the option is
            // one of the four drawer ones and the last case needs no test. A value of 40000 does
            // not get here, as it exceeds the 16-bit limit of 32767.
            auto& field = option == "--drawer-x"       ? spec.drawerX
                          : option == "--drawer-y"     ? spec.drawerY
                          : option == "--drawer-width" ? spec.drawerWidth
                                                       : spec.drawerHeight;
            field = int16_t(v);
        }
    }
    std::vector<std::string> warnings;
    try {
        warnings = IconPatcher::update(a[0], spec);
    } catch (const std::exception& e) {
        fail(err, e.what(), 1);
    }
    // Warnings go to err but leave the status alone: the update itself has succeeded.
    for (auto& line : warnings)
        err << line << "\n";
}

} // namespace diskwright
