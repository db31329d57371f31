#pragma once

#include <filesystem>
#include <optional>

#include "diskkit/device/FileDescriptor.hpp"

namespace VadozIrezEve {

// A file held with an exclusive flock for as long as this object lives. The kernel lets go of the
// lock of a process that ends, however it ends, so a lock file that nobody holds was left by a
// process that is gone.
class LockFile {
public:
    enum class Open { createIfMissing, existingOnly };

    // Locks the file at `path` without waiting; none when another open file description holds it.
    // The lock taken is always on the file that has the name at the time (a holder that removed
    // the name before it let go is not mistaken for an ended one). Throws std::system_error when
    // the file cannot be opened or locked (ENOENT for a missing file with existingOnly).
    static std::optional<LockFile> tryTake(const std::filesystem::path& path, Open open, int mode = 0600);

    LockFile(LockFile&&) noexcept = default;
    LockFile& operator=(LockFile&&) noexcept = default;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }
    // Removes the name while the lock is still held, so that a process waiting for this lock finds
    // it gone rather than taking a file that no longer guards anything.
    void removeName() const;

private:
    LockFile(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::filesystem::path path_;
    FileDescriptor fd_;
};

} // namespace VadozIrezEve
