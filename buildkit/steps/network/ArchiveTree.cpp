/*
 * Finds folders and files in an unpacked archive, either by a relative path in any letter case or
 * by searching the whole tree for an exact directory name. Both ways check the type of the entry
 * itself, and failures come back as an empty result.
 */
#include "buildkit/steps/network/ArchiveTree.hpp"

#include <algorithm>
#include <vector>

#include "diskkit/volume/HostPathResolver.hpp"

namespace fs = std::filesystem;

namespace BuildKit::ArchiveTree {

namespace {

// Looks at the entry without following it, so a symbolic link counts as neither folder nor regular
// file. On an error the type matches neither as well.
fs::file_type entryType(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type();
}

std::optional<fs::path> resolvedAs(const fs::path& root, const std::string& relative, fs::file_type type) {
    const auto found = DiskKit::HostPathResolver::resolve(relative, root);
    if (!found || entryType(*found) != type)
        return std::nullopt;
    return found;
}

} // namespace

std::optional<fs::path> folderIn(const fs::path& root, const std::string& relative) {
    return resolvedAs(root, relative, fs::file_type::directory);
}

std::optional<fs::path> fileIn(const fs::path& root, const std::string& relative) {
    return resolvedAs(root, relative, fs::file_type::regular);
}

std::optional<fs::path> findDirectory(const std::string& name, const fs::path& under) {
    std::vector<fs::path> found;
    std::error_code ec;
    // An error ends the walk, but directories found until then still count.
    for (fs::recursive_directory_iterator it(under, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        if (it->path().filename() == name && entryType(it->path()) == fs::file_type::directory)
            found.push_back(it->path());
    if (found.empty())
        return std::nullopt;
    // Directory iteration has no fixed order, so taking the smallest path keeps the result
    // repeatable.
    return *std::min_element(found.begin(), found.end(),
                             [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
}

} // namespace BuildKit::ArchiveTree
