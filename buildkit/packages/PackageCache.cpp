/*
 * Keeps a flat folder of archives and answers which candidate file is there, how many items it
 * holds and how large they are. The size, the count and the clearing all go through one listing,
 * which yields an empty or shortened list on a file system error.
 */
#include "buildkit/packages/PackageCache.hpp"

#include "buildkit/inspect/DataFolder.hpp"

namespace fs = std::filesystem;

namespace BuildKit::PackageCache {

namespace {

// Joining an absolute name to a folder with `/` would drop the folder, and ".." would leave it.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::vector<fs::path> listing() {
    std::vector<fs::path> items;
    std::error_code ec;
    fs::path folder;
    try {
        folder = directory();
    } catch (const fs::filesystem_error&) {
        return items;
    }
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path());
    return items;
}

} // namespace

fs::path directory() {
    const fs::path folder = orvaneDataDirectory() / "PackageCache";
    fs::create_directories(folder);
    return folder;
}

std::optional<fs::path> cachedFile(const fs::path& folder, const std::vector<std::string>& candidates) {
    for (const auto& name : candidates) {
        if (!isPlainFileName(name))
            continue;
        const fs::path file = folder / name;
        std::error_code ec;
        if (fs::symlink_status(file, ec).type() == fs::file_type::regular)
            return file;
    }
    return std::nullopt;
}

int64_t sizeBytes() {
    int64_t total = 0;
    for (const auto& item : listing()) {
        std::error_code ec;
        if (fs::symlink_status(item, ec).type() != fs::file_type::regular)
            continue; // folders and links have no size of their own worth counting
        const auto size = fs::file_size(item, ec);
        if (!ec)
            total += static_cast<int64_t>(size);
    }
    return total;
}

// Counts folders and links too, unlike sizeBytes: one 100-byte file beside one subfolder gives 2
// items and 100 bytes.
int64_t fileCount() {
    return static_cast<int64_t>(listing().size());
}

// The first call lets a failure to make the folder reach the caller; listing() would swallow it.
void clear() {
    directory();
    for (const auto& item : listing()) {
        std::error_code ec;
        fs::remove_all(item, ec);
    }
}

} // namespace BuildKit::PackageCache
