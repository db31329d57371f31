/*
 * Finds files and folders in an unpacked archive on the host, where the case of names cannot be
 * relied on. Every search walks entriesInNameOrder, so the first match is the same on each run,
 * and reports no match as an empty result. Types come from kindOf, which does not follow links.
 */
#include "buildkit/inspect/Utf8Text.hpp"
#include "buildkit/steps/P96ArchiveHelpers.hpp"
#include "buildkit/steps/drivers/IBrowseAmiSSLStep.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// A link is reported as a link, so it matches neither the directory nor the regular-file tests
// below, and the recursive search cannot be led out of the tree or round in a loop. A failed query
// matches neither as well.
fs::file_type kindOf(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

bool sameName(const fs::path& path, const std::string& name) {
    return lowercasedText(path.filename().string()) == lowercasedText(name);
}

} // namespace

// The prefix ignores case: "ibrowse" accepts a folder called "IBrowse3.0". Files with a matching
// name are passed over.
std::optional<fs::path> IBrowseAmiSSLStep::findRootDirectory(const fs::path& folder,
                                                             const std::string& prefix) {
    for (const auto& entry : entriesInNameOrder(folder))
        if (kindOf(entry.path()) == fs::file_type::directory &&
            lowercasedText(entry.path().filename().string()).starts_with(lowercasedText(prefix)))
            return entry.path();
    return std::nullopt;
}

std::optional<fs::path> IBrowseAmiSSLStep::findDirectory(const fs::path& folder, const std::string& name) {
    for (const auto& entry : entriesInNameOrder(folder))
        if (sameName(entry.path(), name) && kindOf(entry.path()) == fs::file_type::directory)
            return entry.path();
    return std::nullopt;
}

std::optional<fs::path> IBrowseAmiSSLStep::findDirectorySorted(const fs::path& folder,
                                                               const std::string& name) {
    std::vector<fs::path> subfolders;
    for (const auto& entry : entriesInNameOrder(folder))
        if (kindOf(entry.path()) == fs::file_type::directory)
            subfolders.push_back(entry.path());
    // All first-level names are compared before any subfolder is opened, so "Libs" wins over
    // "a/Libs" although "a" sorts earlier.
    for (const auto& sub : subfolders)
        if (sameName(sub, name))
            return sub;
    for (const auto& sub : subfolders)
        if (auto found = findDirectory(sub, name))
            return found;
    return std::nullopt;
}

// With maxDepth 1 only files directly in the folder count. A folder's own files come before its
// subfolders, but each subfolder is searched to the full depth before the next: with 3,
// "a/x/readme" is found before "b/readme".
std::optional<fs::path> IBrowseAmiSSLStep::findFileCaseInsensitive(const fs::path& folder,
                                                                   const std::string& name, int maxDepth) {
    if (maxDepth < 1)
        return std::nullopt;
    const auto entries = entriesInNameOrder(folder);
    for (const auto& entry : entries)
        if (sameName(entry.path(), name) && kindOf(entry.path()) == fs::file_type::regular)
            return entry.path();
    for (const auto& entry : entries)
        if (kindOf(entry.path()) == fs::file_type::directory)
            if (auto found = findFileCaseInsensitive(entry.path(), name, maxDepth - 1))
                return found;
    return std::nullopt;
}

std::vector<fs::path> IBrowseAmiSSLStep::regularFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : entriesInNameOrder(folder))
        if (kindOf(entry.path()) == fs::file_type::regular)
            files.push_back(entry.path());
    return files;
}

} // namespace BuildKit
