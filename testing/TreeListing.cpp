/*
 * Turns a folder on disk or a fixture's manifest into the same kind of sorted map, so that a test
 * can compare an extraction with what was expected by plain equality. File contents enter as
 * digests, which keeps the maps small and differences readable.
 */
#include "testing/TreeListing.hpp"

#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"

namespace OrvaneTesting {

namespace fs = std::filesystem;

std::map<std::string, std::string> treeListing(const fs::path& root) {
    std::map<std::string, std::string> listing;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(root).generic_string();
        // symlink_status looks at the link itself; a status that followed it would list a link to
        // a folder as "dir".
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            listing[rel] = "link " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            listing[rel] = "dir";
        } else {
            listing[rel] = "file " + sha256Hex(readFile(it->path()));
        }
    }
    return listing;
}

std::set<std::string> entryNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::map<std::string, std::string> manifestListing(const std::string& fixture) {
    std::map<std::string, std::string> listing;
    for (const auto& row : manifestEntries(fixture)) {
        if (row.type == "dir") {
            listing[row.path] = "dir";
        } else if (row.type == "file") {
            listing[row.path] = "file " + row.sha256;
        } else {
            // For a link row to match treeListing, its type must be "link" and its sha256 field
            // must hold the target.
            listing[row.path] = row.type + " " + row.sha256;
        }
    }
    return listing;
}

} // namespace OrvaneTesting
