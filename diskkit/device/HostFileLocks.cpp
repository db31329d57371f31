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
#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"

namespace DiskKit {

namespace {

struct Claim {
    int64_t offset;
    int64_t length;
    uint64_t id;
};

struct FileEntry {
    int lockFd = -1; // holds the flock for every device of this process on the file
    int exclFd = -1; // block devices: the O_EXCL descriptor while any device writes
    bool isBlockDevice = false;
    bool exclusive = false;
    int readers = 0;
    int writers = 0;
    std::vector<Claim> claims;
};

std::mutex registryMutex;
std::map<HostFileLockHold::Key, FileEntry>& registry() {
    static std::map<HostFileLockHold::Key, FileEntry> entries;
    return entries;
}
uint64_t nextClaimID = 1;
std::atomic<int64_t> waitLimitMs{10000};

// Releases one range claim when the volume that made it goes away.
struct ClaimToken {
    HostFileLockHold::Key key;
    uint64_t id;
    ClaimToken(HostFileLockHold::Key k, uint64_t i) : key(k), id(i) {}
    ~ClaimToken() {
        std::lock_guard guard(registryMutex);
        auto found = registry().find(key);
        if (found != registry().end())
            std::erase_if(found->second.claims, [this](const Claim& c) { return c.id == id; });
    }
};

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

// Takes the process's part of the lock for one more device on `entry`. Returns false when
// another process holds a conflicting lock past the wait limit.
bool joinEntry(FileEntry& entry, const std::string& path, bool writer) {
    if (writer && entry.writers == 0) {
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
                if (entry.readers > 0)
                    lockWithin(entry.lockFd, LOCK_SH);
                closeIfOpen(entry.exclFd);
                return false;
            }
            entry.exclusive = true;
        }
    } else if (!writer && entry.readers == 0 && entry.writers == 0) {
        if (lockWithin(entry.lockFd, LOCK_SH) == LockResult::busy)
            return false;
    }
    ++(writer ? entry.writers : entry.readers);
    return true;
}

std::shared_ptr<HostFileLockHold> registerOpen(int fd, const struct stat& st, const std::string& path,
                                               bool readOnly, const std::string& shownName) {
    const HostFileLockHold::Key key{static_cast<int64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    std::lock_guard guard(registryMutex);
    auto& entries = registry();
    auto found = entries.find(key);
    const bool created = found == entries.end();
    if (created) {
        FileEntry entry;
        entry.lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        entry.isBlockDevice = S_ISBLK(st.st_mode);
        found = entries.emplace(key, entry).first;
    }
    if (!joinEntry(found->second, path, !readOnly)) {
        if (created) {
            closeIfOpen(found->second.lockFd);
            entries.erase(found);
        }
        throw AmigaDiskError::imageInUse(shownName, "another program is using it");
    }
    return std::make_shared<HostFileLockHold>(key, !readOnly, shownName);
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
    std::lock_guard guard(registryMutex);
    auto& entries = registry();
    auto found = entries.find(key_);
    if (found == entries.end())
        return;
    FileEntry& entry = found->second;
    --(writer_ ? entry.writers : entry.readers);
    if (entry.writers == 0)
        closeIfOpen(entry.exclFd);
    // The exclusive lock is kept while readers remain: giving it back is not atomic, and a
    // writer of another process could slip in between and leave those readers unlocked.
    if (entry.readers + entry.writers == 0) {
        closeIfOpen(entry.lockFd);
        entries.erase(found);
    }
}

std::shared_ptr<void> HostFileLockHold::claimRange(int64_t offset, int64_t length) {
    std::lock_guard guard(registryMutex);
    auto& entries = registry();
    auto found = entries.find(key_);
    if (found == entries.end())
        return nullptr;
    for (const Claim& c : found->second.claims)
        if (offset < c.offset + c.length && c.offset < offset + length)
            throw AmigaDiskError::imageInUse(shownName_, "that partition is already open for writing");
    const uint64_t id = nextClaimID++;
    found->second.claims.push_back({offset, length, id});
    return std::make_shared<ClaimToken>(key_, id);
}

} // namespace DiskKit
