#include "diskkit/device/ScratchPaths.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace DiskKit {

namespace {

std::mutex& scratchRegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Few at a time (one working image, a handful of stage folders), so a list is enough.
std::vector<std::filesystem::path>& scratchRegistry() {
    static std::vector<std::filesystem::path> paths;
    return paths;
}

// Compared by name only, never through the filesystem: the answer must not depend on what the
// disk holds at that moment, and a failing disk must not make a flush be skipped.
std::filesystem::path normalised(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    if (absolute.empty())
        absolute = path;
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path())
        absolute = absolute.parent_path();
    return absolute;
}

bool contains(const std::filesystem::path& outer, const std::filesystem::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *o != *i)
            return false;
    }
    return true;
}

} // namespace

ScratchPath::ScratchPath(const std::filesystem::path& path) : path_(normalised(path)) {
    const std::lock_guard hold(scratchRegistryMutex());
    scratchRegistry().push_back(path_);
}

ScratchPath::~ScratchPath() {
    const std::lock_guard hold(scratchRegistryMutex());
    auto& paths = scratchRegistry();
    if (const auto it = std::find(paths.begin(), paths.end(), path_); it != paths.end())
        paths.erase(it);
}

bool isScratchPath(const std::filesystem::path& path) {
    const std::filesystem::path wanted = normalised(path);
    const std::lock_guard hold(scratchRegistryMutex());
    const auto& paths = scratchRegistry();
    return std::any_of(paths.begin(), paths.end(),
                       [&](const std::filesystem::path& scratch) { return contains(scratch, wanted); });
}

} // namespace DiskKit
