#include "diskkit/device/HostFileLocks.hpp"

#include "diskkit/device/HostIO.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/HostFileHolds.hpp"

namespace DiskKit {

namespace {

// The process's lock on one file, shared by its devices on the file; who those devices are is
// asked of the file's holders.
struct FileLock {
    int lockFd = -1; // holds the flock for every device of this process on the file
    int exclFd = -1; // block devices: the O_EXCL descriptor while any device writes
    bool isBlockDevice = false;
    bool exclusive = false;
};

// Held while a device joins or leaves a file and while a volume claims its bytes, so that the lock
// and the records among the file's holders change together and no other device comes between a
// look at them and the change. A wait for another process's lock happens inside it; the holders
// themselves are asked without it.
std::mutex locksMutex;
std::map<HostFileIdentity, FileLock>& locks() {
    static std::map<HostFileIdentity, FileLock> entries;
    return entries;
}
std::atomic<int64_t> waitLimitMs{10000};

struct DeviceCount {
    int readers = 0;
    int writers = 0;
};

// The devices of this process on the file (not the partitions their volumes claim).
DeviceCount devicesOn(const HostFileIdentity& file) {
    DeviceCount count;
    for (const HostFileHolder& holder : HostFileHolds::holdersOf(file)) {
        if (!holder.who.empty() || holder.range)
            continue;
        if (holder.use == HostFileUse::reading)
            ++count.readers;
        else if (holder.use == HostFileUse::writing)
            ++count.writers;
    }
    return count;
}

enum class LockResult { taken, busy, unsupported };

// flock with a bounded wait: a writer in another process usually finishes within seconds, and a
// caller that waited longer than that would rather hear that the image is in use.
LockResult lockWithin(int fd, int operation) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs.load());
    while (true) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return LockResult::taken;
        if (errno == EINTR)
            continue;
        // File systems without flock (some network shares) cannot coordinate writers at all;
        // refusing every open there would make the tool useless, so the open goes on unlocked.
        if (errno != EWOULDBLOCK)
            return LockResult::unsupported;
        if (std::chrono::steady_clock::now() >= deadline)
            return LockResult::busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string openFailureReason(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return "no such file";
    case EISDIR:
        return "it is a folder, not an image";
    case EACCES:
    case EPERM:
        return "no permission";
    case EROFS:
        return "the file is on a read-only volume";
    default:
        return std::strerror(err);
    }
}

void closeIfOpen(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Takes the process's part of the lock for one more device on `entry`, which `count` devices hold
// already. Returns false when another process holds a conflicting lock past the wait limit.
bool joinLock(FileLock& entry, const DeviceCount& count, const std::string& path, bool writer) {
    if (writer && count.writers == 0) {
#if defined(__linux__)
        if (entry.isBlockDevice && !path.empty()) {
            entry.exclFd = DiskKit::HostIO::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
            if (entry.exclFd < 0)
                return false;
        }
#else
        (void)path;
#endif
        if (!entry.exclusive) {
            if (lockWithin(entry.lockFd, LOCK_EX) == LockResult::busy) {
                // Upgrading drops the shared lock first; take it back for the readers.
                if (count.readers > 0)
                    lockWithin(entry.lockFd, LOCK_SH);
                closeIfOpen(entry.exclFd);
                return false;
            }
            entry.exclusive = true;
        }
    } else if (!writer && count.readers == 0 && count.writers == 0) {
        if (lockWithin(entry.lockFd, LOCK_SH) == LockResult::busy)
            return false;
    }
    return true;
}

std::shared_ptr<HostFileLockHold> registerOpen(int fd, const struct stat& st, const std::string& path,
                                               bool readOnly, const std::string& shownName) {
    const HostFileIdentity file{static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::lock_guard guard(locksMutex);
    auto& entries = locks();
    auto found = entries.find(file);
    const bool created = found == entries.end();
    if (created) {
        FileLock entry;
        entry.lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        entry.isBlockDevice = S_ISBLK(st.st_mode);
        found = entries.emplace(file, entry).first;
    }
    if (!joinLock(found->second, devicesOn(file), path, !readOnly)) {
        if (created) {
            closeIfOpen(found->second.lockFd);
            entries.erase(found);
        }
        throw AmigaDiskError::imageInUse(shownName, "another program is using it");
    }
    auto held = HostFileHolds::hold(
        file, {readOnly ? HostFileUse::reading : HostFileUse::writing, {}, shownName, std::nullopt});
    return std::make_shared<HostFileLockHold>(file, shownName, std::move(held));
}

} // namespace

void HostFileLockHold::setWaitLimit(std::chrono::milliseconds limit) {
    waitLimitMs = limit.count();
}

std::pair<int, std::shared_ptr<HostFileLockHold>> HostFileLockHold::openLocked(const std::string& path,
                                                                               bool readOnly) {
    // Non-blocking, so that a FIFO given as an image is refused below instead of waiting for ever
    // for a writer at its other end.
    int fd = DiskKit::HostIO::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == EBUSY)
            throw AmigaDiskError::imageInUse(path, "the system or another program is using it");
        throw AmigaDiskError::cannotOpen(path, openFailureReason(err), err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw AmigaDiskError::cannotOpen(path, std::strerror(err), err);
    }
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode) && !S_ISCHR(st.st_mode)) {
        ::close(fd);
        throw AmigaDiskError::cannotOpen(path, S_ISDIR(st.st_mode) ? "it is a folder, not an image"
                                                                   : "not a regular file or disk device");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    try {
        return {fd, registerOpen(fd, st, path, readOnly, path)};
    } catch (...) {
        ::close(fd);
        throw;
    }
}

std::shared_ptr<HostFileLockHold> HostFileLockHold::adopt(int fd, bool readOnly,
                                                          const std::string& shownName) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return nullptr;
    return registerOpen(fd, st, "", readOnly, shownName);
}

HostFileLockHold::~HostFileLockHold() {
    std::lock_guard guard(locksMutex);
    held_.reset();
    auto& entries = locks();
    auto found = entries.find(file_);
    if (found == entries.end())
        return;
    FileLock& entry = found->second;
    const DeviceCount left = devicesOn(file_);
    if (left.writers == 0)
        closeIfOpen(entry.exclFd);
    // The exclusive lock is kept while readers remain: giving it back is not atomic, and a
    // writer of another process could slip in between and leave those readers unlocked.
    if (left.readers + left.writers == 0) {
        closeIfOpen(entry.lockFd);
        entries.erase(found);
    }
}

std::shared_ptr<void> HostFileLockHold::claimRange(int64_t offset, int64_t length) {
    const HostFileHolder::ByteRange range{offset, length};
    // Every claim is made under the lock, so none comes between this look and the record.
    std::lock_guard guard(locksMutex);
    for (const HostFileHolder& holder : HostFileHolds::holdersOf(file_))
        if (holder.use == HostFileUse::writing && holder.range && holder.range->overlaps(range))
            throw AmigaDiskError::imageInUse(shownName_, "that partition is already open for writing");
    return HostFileHolds::hold(file_, {HostFileUse::writing, {}, shownName_, range});
}

} // namespace DiskKit
