/*
 * Provides the steps for replacing a file with one that was first written under a hidden name
 * beside it, and for renaming without overwriting. A link at the target has to be resolved by
 * replacedFile first, because hiddenSibling builds its name in the folder of the path it is given.
 * createReplacementFile then opens that name, and once the finished file has been renamed,
 * syncFolderOf flushes the folder entry. The only state shared between calls is the counter inside
 * hiddenSibling.
 */
#include "diskkit/device/FileReplacement.hpp"

#include "diskkit/device/HostIO.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "diskkit/device/FileDescriptor.hpp"
#include "diskkit/device/ScratchPaths.hpp"

namespace DiskKit {

namespace fs = std::filesystem;

namespace {

#ifdef RENAME_NOREPLACE
constexpr unsigned kNoReplace = RENAME_NOREPLACE;
#else
// Without the call (HostIO::renameat2 then fails with ENOSYS) the flag is never read.
constexpr unsigned kNoReplace = 1;
#endif

} // namespace

// With target "/a/disk.hdf", tag "new", process 812 and a first call, the result is
// "/a/.disk.hdf.new-812-0-5566123", the last number being random. The name is only chosen here,
// not reserved; O_EXCL in createReplacementFile makes a clash fail.
fs::path hiddenSibling(const fs::path& target, std::string_view tag) {
    // Atomic, so that two threads of one process asking for the same target get different names.
    static std::atomic<uint64_t> counter{0};
    std::random_device random;
    std::string name(1, '.');
    name.append(target.filename().string());
    name.push_back('.');
    name.append(tag);
    for (const uint64_t part : {uint64_t(::getpid()), uint64_t(counter++), uint64_t(random() & 0xFFFFFF)}) {
        name.push_back('-');
        name.append(std::to_string(part));
    }
    return target.parent_path() / name;
}

fs::path shownFile(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.size() < 2 || name.front() != '.')
        return path;
    // The three numbers hiddenSibling ends the name with, then ".TAG" (a tag holds no ".").
    for (int part = 0; part < 3; ++part) {
        // Each round cuts one "-NUMBER" off the end: ".disk.hdf.new-812-0-5566123" becomes
        // ".disk.hdf.new" after three. A missing or non-numeric part means the name has another
        // form, and the path is returned as it came.
        const size_t dash = name.rfind('-');
        if (dash == std::string::npos || dash + 1 == name.size() ||
            name.find_first_not_of("0123456789", dash + 1) != std::string::npos)
            return path;
        name.resize(dash);
    }
    const size_t dot = name.rfind('.');
    // In ".disk.hdf.new" the last dot is at 9, so the 8 characters from 1 give "disk.hdf". A dot
    // at 0 or 1 would leave no name between the leading dot and the tag.
    if (dot == std::string::npos || dot <= 1 || dot + 1 == name.size())
        return path;
    return path.parent_path() / name.substr(1, dot - 1);
}

void syncFolderOf(const fs::path& file) {
    if (isScratchPath(file))
        return;
    // A bare file name has an empty parent path, which open would refuse, so the current folder is
    // named explicitly.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const FileDescriptor dir(DiskKit::HostIO::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
        if (errno == EIO)
            throw std::system_error(std::error_code(errno, std::generic_category()),
                                    "the disk failed to flush the folder of " + file.string() +
                                        ", which is in place but may be lost by a power cut");
        return;
    }
    syncFolder(dir.get(), file);
}

void syncFolder(int folder, const fs::path& file) {
    // EBADF: a folder held only as a path, which takes no flush.
    if (DiskKit::HostIO::fsync(folder) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF)
        throw std::system_error(std::error_code(errno, std::generic_category()),
                                "the disk failed to flush the folder of " + file.string() +
                                    ", which is in place but may be lost by a power cut");
}

fs::path replacedFile(const fs::path& target) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as one here, while
    // a target that does not exist yet is returned unchanged.
    if (!fs::is_symlink(fs::symlink_status(target, ec)))
        return target;
    // canonical needs every part of the path to exist, so a dangling link or a loop sets `ec`. The
    // message below reads the link with a separate code to keep this reason intact.
    const fs::path resolved = fs::canonical(target, ec);
    if (ec) {
        std::error_code ignored;
        throw std::system_error(ec, target.string() + " is a link to " +
                                        fs::read_symlink(target, ignored).string());
    }
    return resolved;
}

FileDescriptor createReplacementFile(const fs::path& temporary, const fs::path& target) {
    struct stat earlier {};
    // Only a regular file passes on its mode and owner; a device or folder at the target counts as
    // no earlier file.
    const bool keep = ::stat(target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
    // With an earlier file the new one starts at 0600 and is opened up only after its owner is
    // set. Without one, the umask trims 0666, for example to 0644 under 022.
    FileDescriptor fd(DiskKit::HostIO::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                            keep ? 0600 : 0666));
    if (!fd.valid())
        throw std::system_error(errno, std::generic_category(), "cannot create " + temporary.string());
    if (keep) {
        // Owner first, as a change of owner may clear mode bits. Only root gives a file away;
        // anyone may give it a group they belong to.
        if (::fchown(fd.get(), earlier.st_uid, earlier.st_gid) != 0)
            (void)!::fchown(fd.get(), uid_t(-1), earlier.st_gid);
        // Only the nine permission bits are carried over, so 04755 becomes 0755. fchmod ignores
        // the umask, which the mode given to open does not.
        if (::fchmod(fd.get(), earlier.st_mode & 0777) != 0) {
            // Saved first, because unlink may overwrite errno.
            const int error = errno;
            ::unlink(temporary.c_str());
            throw std::system_error(error, std::generic_category(),
                                    "cannot set the mode of " + temporary.string());
        }
    }
    return fd;
}

bool renameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    return renameWithoutReplacing(folder, from, folder, to);
}

bool renameWithoutReplacing(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    const auto failed = [&](int error) {
        return std::system_error(error, std::generic_category(), "cannot rename " + from + " to " + to);
    };
    if (DiskKit::HostIO::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), kNoReplace) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // These three mean that the refusing rename is not available here, so the next way is tried.
    // Anything else, such as EXDEV, is final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw failed(errno);
    // A second name that cannot already exist, then the first one goes: never over another file.
    if (DiskKit::HostIO::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
        ::unlinkat(fromFolder, from.c_str(), 0);
        return true;
    }
    if (errno == EEXIST)
        return false;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        throw failed(errno);
    // Filesystems without hard links (FAT on a memory stick), and folders: look, then rename.
    struct stat st {};
    // Not following links makes a dangling link at `to` count as taken; followed, it would look
    // like a free name and the rename would replace it.
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    if (DiskKit::HostIO::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) != 0)
        throw failed(errno);
    return true;
}

} // namespace DiskKit
