/*
 * Takes flock locks on named files and checks that the locked file is still the one under that
 * name. attempt does the work for tryTake and take, which differ in whether they wait.
 * tryTakeOverLock builds on tryTake: when permission is refused, it asks lockHolder about the file
 * and either reports the holder or unlinks the file and tries again. Both loops give up after 8
 * rounds with EAGAIN.
 */
#include "diskkit/device/LockFile.hpp"

#include "diskkit/device/HostIO.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "diskkit/device/LockHolders.hpp"

namespace DiskKit {

namespace {

[[noreturn]] void lockFileFailure(int error, const std::filesystem::path& path, const char* what) {
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

std::string lockOwnerName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[1024];
    // pw_name points into buffer, so it is copied into the result before buffer goes away; a user
    // id without an entry, say 1234, is shown as "1234".
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

} // namespace

std::optional<LockFile> LockFile::attempt(const std::filesystem::path& path, Open open, int mode, Kind kind,
                                          bool wait) {
    // An existing lock is only looked at, so a file this user may only read (or a special file
    // in its place) is locked or refused without blocking; a new one is written by its holder.
    const int flags =
        O_NOFOLLOW | O_CLOEXEC | (open == Open::createIfMissing ? O_RDWR | O_CREAT : O_RDONLY | O_NONBLOCK);
    const int operation = (kind == Kind::shared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
    for (int attempt = 0; attempt < 8; ++attempt) {
        FileDescriptor fd(HostIO::open(path.c_str(), flags, mode));
        if (!fd.valid())
            lockFileFailure(errno, path, "cannot open the lock file");
        int locked;
        do
            locked = ::flock(fd.get(), operation);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            // Comes only with LOCK_NB, so the result can be empty only when wait is false.
            if (errno == EWOULDBLOCK)
                return std::nullopt;
            lockFileFailure(errno, path, "cannot lock");
        }
        // Its last holder may have removed it between our open and our lock.
        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) != 0)
            lockFileFailure(errno, path, "cannot look at the lock file");
        if (::lstat(path.c_str(), &named) == 0) {
            // Device and inode together identify a file. If we opened inode 10 and its holder
            // removed the name while another process created inode 11 there, our lock on 10 guards
            // nothing, so the next pass opens the name afresh.
            if (held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                return LockFile(path, std::move(fd));
        } else if (open == Open::existingOnly) {
            lockFileFailure(ENOENT, path, "cannot open the lock file");
        }
    }
    lockFileFailure(EAGAIN, path, "the lock file keeps disappearing:");
}

std::optional<LockFile> LockFile::tryTake(const std::filesystem::path& path, Open open, int mode, Kind kind) {
    return attempt(path, open, mode, kind, false);
}

LockFile LockFile::take(const std::filesystem::path& path, int mode) {
    // The result is never empty here: with wait set, attempt returns a lock or throws.
    return std::move(*attempt(path, Open::createIfMissing, mode, Kind::exclusive, true));
}

LockAttempt tryTakeOverLock(const std::filesystem::path& path, int mode) {
    LockAttempt result;
    for (int round = 0; round < 8; ++round) {
        try {
            // An empty lock without heldByOtherUser means that the file could be opened but
            // another holder has it locked.
            result.lock = LockFile::tryTake(path, LockFile::Open::createIfMissing, mode);
            return result;
        } catch (const std::system_error& error) {
            if (error.code().value() != EACCES && error.code().value() != EPERM)
                throw;
        }
        // Another user's lock file, which this user may not open: the kernel's lock table tells
        // whether a process still holds it.
        struct stat st {};
        // lstat, so that a symbolic link in the file's place is judged itself and refused below.
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue;
            lockFileFailure(errno, path, "cannot look at the lock file");
        }
        if (!S_ISREG(st.st_mode))
            lockFileFailure(EINVAL, path, "the lock file is no file:");
        ForeignLock foreign{st.st_uid, lockOwnerName(st.st_uid), lockHolder(st.st_dev, st.st_ino)};
        // Tests for a value, not for a nonzero number: holder 0, a process outside our view, still
        // counts as holding the lock.
        if (foreign.holder) {
            result.heldByOtherUser = foreign;
            return result;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            const int error = errno;
            throw StaleForeignLock("the lock file " + path.string() + " of user " + foreign.ownerName +
                                       ", whose process is gone, cannot be removed by this user (" +
                                       std::strerror(error) + ")",
                                   foreign, error);
        }
        result.tookOver = "Took over the lock " + path.string() + " of user " + foreign.ownerName +
                          ": its process is gone.";
    }
    lockFileFailure(EAGAIN, path, "the lock file keeps coming back:");
}

// Matches the name check in attempt: a process waiting in take that gets the lock on the old file
// finds the name missing or on another inode and starts over. It has to run while this object
// still holds the lock.
void LockFile::removeName() const {
    ::unlink(path_.c_str());
}

} // namespace DiskKit
