/*
 * Renames the entries of a folder tree to their ASCII form. sanitize gathers the full list of
 * paths before the first rename, so the walk never runs over a tree that is changing, and hands it
 * to sanitizeEntries with callbacks for the real file system. sanitizeEntries orders the paths,
 * picks a free name for each and collects counts and log lines. A rename that fails is logged and
 * the run goes on, while a root that cannot be opened throws.
 */
#include "diskkit/formats/FilenameSanitizer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <fcntl.h>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/formats/ToolingError.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

constexpr int maxNumberedVariants = 999;

size_t graphemeCount(const std::string& text) {
    // In plain ASCII every character is a grapheme of its own but CR LF, which is one; names
    // nearly always are, and making a break iterator cost more than the rest of a name's work.
    if (isPlainASCII(text) && text.find('\r') == std::string::npos)
        return text.size();
    // A break iterator holds its text and position, so threads cannot share one; each makes its
    // own on first use and keeps it.
    thread_local const std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            made.reset();
        return made;
    }();
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
    // Without an iterator, code points stand in for graphemes, so the count is still usable for
    // ordering.
    if (!it)
        return size_t(s.countChar32());
    it->setText(s);
    size_t count = 0;
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next())
        ++count;
    return count;
}

// Names the host or the Amiga cannot take: NFKD turns full-width "／" and "：" into "/" and ":".
bool isUsableName(const std::string& name) {
    // The length 3 is given because the set contains a NUL, at which a plain C string would end.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/:\0", 3)) == std::string::npos;
}

bool existsOrDangling(const fs::path& p) {
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling one counts as present. A path whose
    // status cannot be read has a type other than not_found and counts as taken too.
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// "Resume.txt" -> "Resume_1.txt"; a leading dot is part of the stem, not an extension.
std::string numberedVariant(const std::string& name, int n) {
    // Only the last dot splits the name: "a.tar.gz" becomes "a.tar_1.gz", and ".profile" becomes
    // ".profile_1".
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string ext = hasExtension ? name.substr(dot) : "";
    return stem + "_" + std::to_string(n) + ext;
}

// Renames without ever replacing an entry that appeared at the target in the meantime.
std::error_code renameNoReplace(const fs::path& from, const fs::path& to) {
    // Both ways of failing, a false result and an exception, become an error code, so
    // sanitizeEntries can log them alike.
    try {
        if (!renameWithoutReplacing(AT_FDCWD, from.string(), AT_FDCWD, to.string()))
            return std::make_error_code(std::errc::file_exists);
    } catch (const std::system_error& e) {
        return e.code();
    }
    return {};
}

} // namespace

std::string FilenameSanitizer::asciiName(const std::string& name) {
    if (isPlainASCII(name))
        return name;
    UErrorCode status = U_ZERO_ERROR;
    // When ICU fails the result is empty, which sanitizeEntries takes as a name to leave alone.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString decomposed = nfkd->normalize(icu::UnicodeString::fromUTF8(name), status);
    if (U_FAILURE(status))
        return {};
    std::string out;
    // Decomposition splits "é" into "e" and an accent, and the accent is dropped. A letter without
    // a decomposition vanishes: "Straße" becomes "Strae". Stepping by U16_LENGTH keeps surrogate
    // pairs together.
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (c < 0x80)
            out.push_back(char(c));
        i += U16_LENGTH(c);
    }
    return out;
}

FilenameSanitizer::Result FilenameSanitizer::sanitize(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec))
        throw ToolingError::enumerationFailed(dir);
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec)
        throw ToolingError::enumerationFailed(dir);
    std::vector<std::string> entries;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        entries.push_back(it->path().string());
    }
    return sanitizeEntries(
        std::move(entries), [](const std::string& path) { return existsOrDangling(path); },
        [](const std::string& from, const std::string& to) { return renameNoReplace(from, to); });
}

FilenameSanitizer::Result FilenameSanitizer::sanitizeEntries(std::vector<std::string> entries,
                                                             const Exists& exists, const Rename& rename) {
    // Longest paths first, so everything inside a folder is handled before the folder is renamed.
    std::vector<std::pair<size_t, std::string>> ordered;
    ordered.reserve(entries.size());
    // p is emptied only inside emplace_back, after graphemeCount has read it.
    for (auto& p : entries)
        ordered.emplace_back(graphemeCount(p), std::move(p));
    // Stable, so among paths of equal length the one met first gets the plain name: of "é.txt" and
    // "è.txt" in one folder, the later one becomes "e_1.txt".
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    Result result;
    for (const auto& [length, path] : ordered) {
        const size_t slash = path.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string ascii = asciiName(name);
        if (ascii.empty() || nfc(ascii) == nfc(name))
            continue;
        if (!isUsableName(ascii)) {
            ++result.skipped;
            result.log.push_back("  -> skipped " + name + ": its ASCII name '" + ascii +
                                 "' is not a usable name");
            continue;
        }
        std::string chosen = ascii;
        // Variants are built from ascii and not from chosen, so suffixes do not pile up:
        // "e_2.txt", never "e_1_2.txt". The loop ends on a free name or after the last variant,
        // and the check below tells which.
        for (int n = 1; exists(parent + chosen) && n <= maxNumberedVariants; ++n)
            chosen = numberedVariant(ascii, n);
        if (exists(parent + chosen)) {
            ++result.skipped;
            result.log.push_back("  -> skipped " + name + ": no free ASCII name (" + ascii + " is taken)");
            continue;
        }
        const std::error_code renameError = rename(path, parent + chosen);
        // Something may have taken the name since exists was asked. A failed rename is logged but
        // changes neither renamed nor skipped.
        if (renameError) {
            result.log.push_back("  -> failed to rename " + name + ": " + renameError.message());
            continue;
        }
        ++result.renamed;
        result.log.push_back("  -> renamed: " + name + " -> " + chosen);
    }
    return result;
}

} // namespace DiskKit
