/*
 * Makes private temporary folders below the user's cache folder and removes them again. A scoped
 * folder gets its path from makePrivateTemporaryFolder, which without a parent asks
 * privateTemporaryRoot; that makes the cache folder first and then puts "tmp" through
 * ensurePrivateFolder. Making a folder reports failure by throwing filesystem_error, while the two
 * removal functions swallow exceptions so that a destructor or a clean-up at any moment can call
 * them. Nothing is remembered between calls: the root is checked anew each time it is asked for.
 */
#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"

#include "diskkit/device/HostTreeRemoval.hpp"

#include <QStandardPaths>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace Orvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refuse(const fs::path& path, const std::string& why, int error) {
    throw fs::filesystem_error(why, path, std::error_code(error, std::generic_category()));
}

// Makes `path` a folder of this user that nobody else may enter, looking at the folder itself
// (not through a link) by its open descriptor.
void ensurePrivateFolder(const fs::path& path) {
    // EEXIST says only that something has this name, perhaps a link or a file; the open and the
    // checks below decide whether it will do.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        refuse(path, "cannot make the temporary folder", errno);
    // The checks below use this descriptor and not the path, so swapping the entry afterwards
    // cannot change what is being judged.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        refuse(path, "the temporary folder is a link or no folder", errno == ELOOP ? ELOOP : errno);
    struct stat st {};
    const bool examined = ::fstat(fd, &st) == 0;
    // Saved before close(), which may overwrite errno.
    const int error = errno;
    if (!examined) {
        ::close(fd);
        refuse(path, "cannot examine the temporary folder", error);
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        refuse(path, "the temporary folder belongs to another user", EPERM);
    }
    // 077 picks the bits of group and others: 0755 & 077 is 055, so the mode is set to 0700, while
    // 0700 & 077 is 0 and the folder is left as it is.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        const int chmodError = errno;
        ::close(fd);
        refuse(path, "cannot close the temporary folder to other users", chmodError);
    }
    ::close(fd);
}

// When the entry was made, or last modified where the file system keeps no birth time.
std::optional<int64_t> birthTime(int folder, const std::string& name) {
#if defined(__linux__)
    struct statx st {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0)
        return std::nullopt;
    // A successful statx may still leave out a requested field; stx_mask tells which ones were
    // really filled in.
    if (st.stx_mask & STATX_BTIME)
        return st.stx_btime.tv_sec;
    if (st.stx_mask & STATX_MTIME)
        return st.stx_mtime.tv_sec;
    return std::nullopt;
#else
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
#if defined(__APPLE__)
    return st.st_birthtimespec.tv_sec;
#else
    return st.st_mtime;
#endif
#endif
}

} // namespace

fs::path privateTemporaryRoot() {
    const fs::path cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
    if (cache.empty())
        refuse(cache, "no cache folder for temporary files", ENOENT);
    std::error_code ec;
    // The error_code form keeps the failure on the same path as the others, through refuse; a
    // folder that already exists is no error.
    fs::create_directories(cache, ec);
    if (ec)
        refuse(cache, "cannot make the cache folder", ec.value());
    const fs::path root = cache / "tmp";
    ensurePrivateFolder(root);
    return root;
}

fs::path privateTemporarySubfolder(const std::string& name) {
    // The root has to come first: ensurePrivateFolder makes one level with mkdir and fails when
    // the parent is missing.
    const fs::path folder = privateTemporaryRoot() / name;
    ensurePrivateFolder(folder);
    return folder;
}

fs::path makePrivateTemporaryFolder(const std::string& prefix, const fs::path& parent) {
    const fs::path base = parent.empty() ? privateTemporaryRoot() : parent;
    // mkdtemp writes the name it chose over the six X's in place, so the pattern must be a
    // writable string: "drag-XXXXXX" may come back as "drag-k3Pz9Q".
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        refuse(base, "cannot make a temporary folder", errno);
    return pattern;
}

ScopedTemporaryFolder::ScopedTemporaryFolder(const std::string& prefix)
    : path_(makePrivateTemporaryFolder(prefix)) {}

ScopedTemporaryFolder::~ScopedTemporaryFolder() {
    removeTemporaryItem(path_);
}

void removeTemporaryItem(const fs::path& path) noexcept {
    try {
        // A path such as "/" or "a/b/" has no last name and is left alone, as is an empty one.
        if (path.empty() || !path.has_filename())
            return;
        DiskKit::removeHostTree(path);
    } catch (...) {
    }
}

void removeStaleTemporaryItems(const fs::path& folder, std::chrono::seconds age,
                               std::chrono::system_clock::time_point now) noexcept {
    try {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        // On success the listing owns fd and closedir closes it; on failure fd is still ours to
        // close.
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) {
            ::close(fd);
            return;
        }
        // Whole seconds, compared strictly: with now at 1000 and an age of 600 the cut-off is 400,
        // so an entry born at 399 goes and one born at 400 stays.
        const auto cutOff = std::chrono::system_clock::to_time_t(now - age);
        // Names are gathered first and removed after the listing is closed, since removing entries
        // while readdir runs leaves open what it returns next.
        std::vector<std::string> stale;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            // These two stand for the folder itself and its parent, which must not be removed
            // along with the contents.
            if (name == "." || name == "..")
                continue;
            const auto born = birthTime(::dirfd(listing), name);
            if (born && *born < cutOff)
                stale.push_back(name);
        }
        ::closedir(listing);
        for (const std::string& name : stale)
            removeTemporaryItem(folder / name);
    } catch (...) {
    }
}

} // namespace Orvane
