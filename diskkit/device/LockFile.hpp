#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>

#include "diskkit/device/FileDescriptor.hpp"

namespace DiskKit {

// A file held with flock for as long as this object lives: the one way this program guards a
// file or a folder against other processes (an output being built, a hidden working file, the
// single running instance, a machine-wide test resource). The kernel lets go of the lock of a
// process that ends, however it ends, so a lock file that nobody holds was left by a process that
// is gone.
class LockFile {
public:
    // createIfMissing opens the file for writing (its holder may note itself in it);
    // existingOnly opens it for reading only.
    enum class Open { createIfMissing, existingOnly };
    enum class Kind { exclusive, shared };

    // Locks the file at `path` without waiting; none when another open file holds a lock that
    // conflicts. The lock taken is always on the file that has the name at the time (a holder that
    // removed the name before it let go is not mistaken for an ended one). Throws
    // std::system_error when the file cannot be opened or locked (ENOENT for a missing file with
    // existingOnly).
    static std::optional<LockFile> tryTake(const std::filesystem::path& path, Open open, int mode = 0600,
                                           Kind kind = Kind::exclusive);
    // The same, waiting for as long as another process holds it.
    static LockFile take(const std::filesystem::path& path, int mode = 0600);

    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Removes the name while the lock is still held, so that a process waiting for this lock finds
    // it gone rather than taking a file that no longer guards anything.
    void removeName() const;

private:
    LockFile(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    static std::optional<LockFile> attempt(const std::filesystem::path& path, Open open, int mode, Kind kind,
                                           bool wait);
    std::filesystem::path path_;
    FileDescriptor fd_;
};

// A lock file of another user that this user may not open: what is known of it.
struct ForeignLock {
    uid_t owner = 0;
    std::string ownerName;
    // The process that holds it, from the kernel's lock table: 0 for one outside this
    // process's view; none when no process holds it, so it was left by one that is gone.
    std::optional<pid_t> holder;
};
// A stale lock file of another user that this user may not remove (a sticky folder such as
// /tmp); what() says whose it is.
class StaleForeignLock : public std::runtime_error {
public:
    StaleForeignLock(const std::string& message, ForeignLock foreign, int error)
        : std::runtime_error(message), foreign(std::move(foreign)), error(error) {}
    ForeignLock foreign;
    int error;
};
// What tryTakeOverLock found.
struct LockAttempt {
    std::optional<LockFile> lock;
    // Not taken: another user's file that a running process holds.
    std::optional<ForeignLock> heldByOtherUser;
    // Taken after the stale lock file of another user was removed: a line for the log naming
    // the lock, its owner and that its process is gone.
    std::optional<std::string> tookOver;
};
// tryTake with createIfMissing, and the rule for a lock file of another user that this user may
// not open: one a running process holds is reported, a stale one is removed (where the folder
// lets this user) and the lock taken in its place. Throws StaleForeignLock when a stale one
// cannot be removed, std::system_error for the rest.
LockAttempt tryTakeOverLock(const std::filesystem::path& path, int mode = 0600);

} // namespace DiskKit
