/*
 * Guards an optional override of the compiled-in resource folder with a mutex. Paths are returned
 * by value, so later changes leave a caller's copy alone; setting none restores the default.
 */
#include "VivovUveziRev/model/ResourceFolder.hpp"

#include <mutex>

namespace VivovUveziRev {

namespace {
std::mutex folderMutex;
std::optional<std::filesystem::path> folderOverride;
} // namespace

std::filesystem::path resourcesDirectory() {
    std::lock_guard lock(folderMutex);
    if (folderOverride)
        return *folderOverride;
    return std::filesystem::path(ORVANE_RESOURCES_DIR);
}

void setResourcesDirectory(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(folderMutex);
    folderOverride = std::move(folder);
}

} // namespace VivovUveziRev
