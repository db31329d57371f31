/*
 * Deletes a directory tree depth first, working from open folder descriptors instead of full
 * paths, so that each step names one entry inside a folder already held open. removeHostTree opens
 * the parent and hands the last component to removeAt, which recurses through the children and
 * then removes the emptied folder. Failures travel up as exceptions, and the catch blocks close
 * the descriptors on the way.
 */
#include "diskkit/device/HostTreeRemoval.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

// Folders deeper than any real tree only come from a folder swapped for a loop while we walk.
constexpr int maxDepth = 1024;

[[noreturn]] void fail(const fs::path& path, const char* what, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// `name` inside the open folder `parent` (known as `path` for errors).
void removeAt(int parent, const std::string& name, const fs::path& path, int depth) {
    // Tries the name as a file or link first; only a refusal that can mean a folder (EISDIR on
    // Linux, EPERM by POSIX) leads on to the listing.
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT)
        return;
    if (errno != EISDIR && errno != EPERM)
        fail(path, "cannot remove", errno);
    if (depth > maxDepth)
        fail(path, "folder nested too deeply to remove", ELOOP);
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail(path, "cannot open folder to remove it", errno);
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        ::close(fd);
        fail(path, "cannot list folder to remove it", error);
    }
    // Names are collected before anything is deleted, so the listing is not read while its folder
    // changes.
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string child = entry->d_name;
        if (child != "." && child != "..")
            names.push_back(child);
    }
    try {
        for (const std::string& child : names)
            removeAt(::dirfd(folder), child, path / child, depth + 1);
    } catch (...) {
        ::closedir(folder);
        throw;
    }
    ::closedir(folder);
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        fail(path, "cannot remove folder", errno);
}

} // namespace

void removeHostTree(const fs::path& path) {
    // A path such as "a/b/" or "/" has no last component to unlink.
    if (path.empty() || !path.has_filename())
        fail(path, "cannot remove", EINVAL);
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        fail(parent, "cannot open folder", errno);
    }
    try {
        removeAt(fd, path.filename().string(), path, 0);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

void removeHostTree(const fs::path& path, std::error_code& error) noexcept {
    error.clear();
    try {
        removeHostTree(path);
    } catch (const fs::filesystem_error& failed) {
        error = failed.code();
    } catch (...) {
        // Whatever else is thrown is reported as lack of memory, since nothing may leave a
        // noexcept function.
        error = std::make_error_code(std::errc::not_enough_memory);
    }
}

} // namespace DiskKit
