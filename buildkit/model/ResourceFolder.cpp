#include "buildkit/model/ResourceFolder.hpp"

#include <mutex>

namespace BuildKit {

namespace {
std::mutex folderMutex;
std::optional<std::filesystem::path> folderOverride;
} // namespace

std::filesystem::path resourcesDirectory() {
    std::lock_guard lock(folderMutex);
    if (folderOverride)
        return *folderOverride;
#ifdef ORVANE_RESOURCES_DIR
    return std::filesystem::path(ORVANE_RESOURCES_DIR);
#else
    // A build for installing names no folder of the machine it was built on: the tree it came
    // from is not on the computers it is installed on.
    return installedDataDirectory();
#endif
}

void setResourcesDirectory(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(folderMutex);
    folderOverride = std::move(folder);
}

std::filesystem::path installedDataDirectory() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (executable.parent_path() / ".." / "share" / "orvane").lexically_normal();
}

} // namespace BuildKit
