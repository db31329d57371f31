/*
 * Works out the per-user data folder afresh on each call: the override wins, then an absolute
 * XDG_DATA_HOME, then the home directory. It only builds paths and creates no folder.
 */
#include "buildkit/inspect/DataFolder.hpp"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace BuildKit {

namespace {

std::mutex overrideMutex;
std::optional<std::filesystem::path> overrideBase;

std::filesystem::path homeDirectory() {
    // An empty HOME counts as unset, and the password entry is asked next.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

} // namespace

std::filesystem::path applicationSupportDirectory() {
    {
        // Held while the path is copied, so a concurrent override cannot change it midway.
        std::lock_guard lock(overrideMutex);
        if (overrideBase)
            return *overrideBase;
    }
    // The XDG rules ignore a relative value.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path orvaneDataDirectory() {
    return applicationSupportDirectory() / "Orvane";
}

void overrideApplicationSupportDirectory(std::optional<std::filesystem::path> base) {
    std::lock_guard lock(overrideMutex);
    overrideBase = std::move(base);
}

} // namespace BuildKit
