/*
 * Finds things in host folders whose names may differ in letter case, and tells ADF images from
 * other files. The searches report filesystem trouble as an empty or partial result through error
 * codes. Name comparisons fold both sides with lowercasedText, and findArchiveNamed relies on
 * entriesInNameOrder so that its choice does not depend on the order in which the host lists a
 * folder.
 */
#include "buildkit/steps/P96ArchiveHelpers.hpp"

#include <algorithm>
#include <array>
#include <fstream>

#include "buildkit/inspect/Utf8Text.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace fs = std::filesystem;

namespace BuildKit {

namespace {

// Looks at the item itself without following a link, so a link whose target is gone still counts
// as present.
bool isHostItem(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

} // namespace

bool looksLikeADF(const fs::path& file) {
    if (lowercasedText(file.extension().string()) == ".adf")
        return true;
    const auto head = DiskKit::readHostFileStart(file, 4);
    // The size is checked because a shorter file has no fourth byte to index below.
    if (!head || head->size() != 4)
        return false;
    return (*head)[0] == 'D' && (*head)[1] == 'O' && (*head)[2] == 'S' && (*head)[3] < 8;
}

std::optional<fs::path> findPicasso96Archive(const fs::path& folder) {
    std::optional<fs::path> first;
    std::error_code ec;
    // An error during the walk ends the loop, and an archive met before it is still returned
    // through `first`.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string extension = lowercasedText(it->path().extension().string());
        if (extension != ".lha" && extension != ".lzh")
            continue;
        if (lowercasedText(it->path().filename().string()).find("picasso96") != std::string::npos)
            return it->path();
        // Kept only as a fallback: with "tools.lha" met before "Picasso96.lha", the walk goes on
        // and returns the second.
        if (!first)
            first = it->path();
    }
    return first;
}

std::optional<fs::path> findArchiveNamed(const fs::path& folder, const std::vector<std::string>& spellings) {
    std::error_code ec;
    for (const auto& name : spellings)
        if (fs::is_regular_file(folder / name, ec))
            return folder / name;
    for (const auto& entry : entriesInNameOrder(folder)) {
        const std::string name = lowercasedText(entry.path().filename().string());
        const bool named = std::any_of(spellings.begin(), spellings.end(),
                                       [&](const std::string& one) { return lowercasedText(one) == name; });
        if (named && entry.is_regular_file(ec))
            return entry.path();
    }
    return std::nullopt;
}

std::vector<fs::directory_entry> entriesInNameOrder(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        entries.push_back(*it);
    // An error partway through discards what was gathered, so callers get a complete listing or an
    // empty one.
    if (ec)
        return {};
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    return entries;
}

fs::path resolveCaseInsensitive(const fs::path& path) {
    if (isHostItem(path))
        return path;
    fs::path current = path.root_path().empty() ? fs::path("/") : path.root_path();
    bool matching = true;
    for (const auto& component : path.relative_path()) {
        if (component.empty())
            continue;
        // After the first component without a match there is no folder left to search, so the rest
        // is appended as given: for "/Work/Devs/New/a", with "/work/devs" on the host and no "New"
        // in it, the result is "/work/devs/New/a".
        if (matching) {
            if (auto found = DiskKit::HostPathResolver::resolve(component.string(), current)) {
                current = *found;
                continue;
            }
            matching = false;
        }
        current /= component;
    }
    return current;
}

} // namespace BuildKit
