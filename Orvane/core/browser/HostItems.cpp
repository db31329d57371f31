/*
 * Copies and moves host files and folder trees. A copy first checks whether both ends are one
 * item, then whether a folder would land inside itself, and only then starts the recursive walk,
 * which relies on both checks. A move tries an exclusive rename and turns to copying and removing
 * only when the paths lie on different file systems.
 */
#include "Orvane/core/browser/HostItems.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "diskkit/device/HostTreeRemoval.hpp"
#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"

namespace Orvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const char* what, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Resolves links on both sides before comparing components, so a destination reached through a
// link is recognised too. Equal paths count as inside: "/a/b" and "/a/b/c" are inside "/a/b",
// "/a/bc" is not.
bool isInside(const fs::path& child, const fs::path& parent) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(child, ec);
    const fs::path b = fs::weakly_canonical(parent, ec);
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai)
        if (ai == a.end() || *ai != *bi)
            return false;
    return true;
}

void copyTree(const fs::path& source, const fs::path& destination, int depth) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        fail(source, "cannot read", errno);
    if (S_ISLNK(st.st_mode)) {
        // Inside a tree a link stays a link: following one to a folder above would never end.
        std::error_code ec;
        const fs::path target = fs::read_symlink(source, ec);
        if (ec)
            fail(source, "cannot read link", ec.value());
        // Only a link or a regular file is cleared away. With a folder in the way, create_symlink
        // throws and the folder stays.
        if (fs::is_symlink(fs::symlink_status(destination, ec)) ||
            fs::is_regular_file(fs::symlink_status(destination, ec)))
            DiskKit::removeHostTree(destination);
        fs::create_symlink(target, destination);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (depth > DiskKit::AmigaVolumeCopy::maxTreeDepth)
            throw BrowserError::treeTooDeep(source.string());
        std::error_code ec;
        const auto existing = fs::symlink_status(destination, ec);
        if (fs::exists(existing) && !fs::is_directory(existing))
            fail(destination, "an item that is no folder is in the way", EEXIST);
        // An existing folder is kept and filled, so items in it that the source lacks survive the
        // copy.
        if (!fs::exists(existing) && ::mkdir(destination.c_str(), 0755) != 0)
            fail(destination, "cannot make folder", errno);
        for (const auto& entry : fs::directory_iterator(source))
            copyTree(entry.path(), destination / entry.path().filename(), depth + 1);
        // Set after the contents, because adding entries changes the folder's own time. A failure
        // to set it goes into ec and does not stop the copy.
        fs::last_write_time(destination, fs::last_write_time(source), ec);
        return;
    }
    // Refuses FIFOs, sockets and devices before anything reads them.
    DiskKit::requireFileInput(source);
    std::error_code ec;
    const auto existing = fs::symlink_status(destination, ec);
    if (fs::is_directory(existing))
        fail(destination, "a folder is in the way of the file", EISDIR);
    // Removing the old item first means that a link there goes itself, while the file it points to
    // keeps its contents.
    if (fs::exists(existing))
        DiskKit::removeHostTree(destination);
    // Fails rather than follow a link that appeared in between (exclusive create).
    fs::copy_file(source, destination, fs::copy_options::none);
    fs::last_write_time(destination, fs::last_write_time(source), ec);
}

} // namespace

bool sameHostItem(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // The source is followed and the destination is not, so a link copied onto the file it points
    // to counts as one item. Otherwise copyTree would remove that file and put a link in its
    // place.
    if (::stat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void copyHostItem(const fs::path& source, const fs::path& destination) {
    if (sameHostItem(source, destination))
        return;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(source, ec)) && isInside(destination, source))
        fail(destination, "a folder cannot be copied into itself", EINVAL);
    copyTree(source, destination, 0);
}

void moveHostItemNoReplace(const fs::path& from, const fs::path& to) {
    try {
        if (!DiskKit::renameWithoutReplacing(AT_FDCWD, from.string(), AT_FDCWD, to.string()))
            throw BrowserError::nameTaken(to.filename().string());
        return;
    } catch (const std::system_error& e) {
        // Only EXDEV leads on to the copy below; any other error is thrown again with the source
        // path attached.
        if (e.code().value() != EXDEV)
            fail(from, "cannot move", e.code().value());
    }
    // Onto another file system: copied, then the original goes.
    std::error_code ec;
    // copyHostItem replaces files and fills existing folders, so a taken name has to be refused
    // here.
    if (fs::exists(fs::symlink_status(to, ec)))
        throw BrowserError::nameTaken(to.filename().string());
    copyHostItem(from, to);
    // Reached only when the copy did not throw, so a failed copy leaves the original in place.
    DiskKit::removeHostTree(from);
}

} // namespace Orvane
