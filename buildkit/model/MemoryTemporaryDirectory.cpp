#include "buildkit/model/MemoryTemporaryDirectory.hpp"

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#endif

namespace BuildKit {

namespace fs = std::filesystem;

namespace {

#if defined(__linux__)
// Free room of a memory file system this user may make folders in, or none.
std::optional<int64_t> memoryRoomOf(const fs::path& folder, bool mustOwn) {
    struct statfs system {};
    struct stat status {};
    if (::statfs(folder.c_str(), &system) != 0 || ::stat(folder.c_str(), &status) != 0)
        return std::nullopt;
    const auto type = static_cast<unsigned long>(system.f_type);
    if ((type != TMPFS_MAGIC && type != RAMFS_MAGIC) || !S_ISDIR(status.st_mode) ||
        ::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::nullopt;
    // The runtime folder is the user's alone; a shared one is only safe to make names in when,
    // as /tmp, nobody may remove another's.
    if (mustOwn ? status.st_uid != ::geteuid()
                : (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        return std::nullopt;
    return static_cast<int64_t>(system.f_bavail) * static_cast<int64_t>(system.f_bsize);
}

std::optional<std::pair<fs::path, int64_t>> memoryFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        if (const auto room = memoryRoomOf(runtime, true))
            return std::pair{fs::path(runtime), *room};
    if (const auto room = memoryRoomOf("/dev/shm", false))
        return std::pair{fs::path("/dev/shm"), *room};
    return std::nullopt;
}

// What the system can still give without swapping: tmpfs files are memory, and a build must
// never push the user's programs out of it.
std::optional<int64_t> memoryAvailableNow() {
    // seam-ok: the kernel's memory figures, no file of the build or of the user
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kilobytes = 0;
    std::string unit;
    while (meminfo >> key >> kilobytes) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    }
    return std::nullopt;
}
#else
std::optional<std::pair<fs::path, int64_t>> memoryFolder() {
    return std::nullopt;
}
std::optional<int64_t> memoryAvailableNow() {
    return std::nullopt;
}
#endif

} // namespace

std::optional<int64_t> availableMemory() {
    return memoryAvailableNow();
}

std::optional<fs::path> memoryTemporaryDirectory() {
    if (const auto folder = memoryFolder())
        return folder->first;
    return std::nullopt;
}

std::optional<fs::path> memoryTemporaryDirectoryFor(int64_t bytes) {
    const auto folder = memoryFolder();
    const auto memory = availableMemory();
    if (!folder || !memory || bytes < 0 || bytes > folder->second / 4 || bytes > *memory / 4)
        return std::nullopt;
    return folder->first;
}

std::vector<fs::path> buildTemporaryDirectories() {
    std::vector<fs::path> folders;
    std::error_code error;
    if (const fs::path temporary = fs::temp_directory_path(error); !error)
        folders.push_back(temporary);
    if (const auto memory = memoryTemporaryDirectory()) {
        std::error_code same;
        if (folders.empty() || !fs::equivalent(folders.front(), *memory, same))
            folders.push_back(*memory);
    }
    return folders;
}

} // namespace BuildKit
