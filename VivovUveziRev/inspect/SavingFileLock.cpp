/*
 * Tells saving files still in use from abandoned ones by their lock, and removes the abandoned
 * ones. A lock belongs to the open file and not to its name, so both sides compare the two again
 * after locking: lockSavingFile() before it trusts its hold, removeStaleSavingFiles() before it
 * unlinks.
 */
#include "VivovUveziRev/inspect/SavingFileLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <system_error>

#include "diskkit/device/FileDescriptor.hpp"

namespace VivovUveziRev {

namespace {

// Inode numbers are unique only within one device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

bool isSavingFileName(const std::string& name) {
    static const std::regex pattern("\\..+\\.saving-[0-9]+-[0-9]+-[0-9]+");
    return std::regex_match(name, pattern);
}

std::shared_ptr<VadozIrezEve::HostFileLockHold> lockSavingFile(int fd, const std::filesystem::path& path) {
    auto hold = VadozIrezEve::HostFileLockHold::adopt(fd, false, path.string());
    // A save that looked in between our create and our lock may have taken the file for stale.
    struct stat held {
    }, named{};
    // A link count of 0 means the file was removed while open; a different file under the name
    // means it was replaced.
    if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::lstat(path.c_str(), &named) != 0 ||
        !sameFile(held, named))
        return nullptr;
    return hold;
}

void removeStaleSavingFiles(const std::filesystem::path& folder) {
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path path = entry.path();
        if (!isSavingFileName(path.filename().string()))
            continue;
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_uid != ::geteuid())
            continue;
        // O_NOFOLLOW refuses a link put in place since the lstat(), and O_NONBLOCK keeps the open
        // from waiting on a pipe.
        const VadozIrezEve::FileDescriptor fd(
            ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat held {};
        if (!fd.valid() || ::fstat(fd.get(), &held) != 0 || !sameFile(held, named))
            continue;
        // Held by a running save: not ours to touch.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // unlink() works by name, so the name must still lead to the file locked here and not to a
        // newer one.
        struct stat still {};
        if (::lstat(path.c_str(), &still) == 0 && sameFile(held, still))
            ::unlink(path.c_str());
    }
}

} // namespace VivovUveziRev
