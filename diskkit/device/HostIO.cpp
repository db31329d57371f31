#include "diskkit/device/HostIO.hpp"

#include <algorithm>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/device/FileReplacement.hpp"

namespace DiskKit::HostIO {

namespace {

std::atomic<uint64_t> calls{0};
std::atomic<uint64_t> flushes{0};
std::atomic<uint64_t> namedCalls{0};
uint64_t failAt = 0;
int failError = EIO;
std::string failName;
std::atomic<int> failedKind{-1};
std::string countFile;
std::string holdName, holdNote;
std::function<void(const std::string&)> holdAction;
// The open files of the name, each with its identity (its number may be another file's once it is
// closed), until one of them is read; then the hold is done.
struct HeldOpen {
    int fd;
    dev_t device;
    ino_t inode;
    std::string path;
};
std::mutex holdLock;
std::vector<HeldOpen> heldOpens;
std::atomic<bool> holdDone{false};
std::atomic<size_t> heldOpenCount{0};
std::mutex flushWatchLock;
std::function<void(int)> flushWatch;
std::atomic<bool> flushWatched{false};

// A flush the test watches is told, on whichever thread it is made.
[[gnu::cold]] void toldFlush(int fd) {
    if (!flushWatched.load())
        return;
    std::lock_guard guard(flushWatchLock);
    if (flushWatch)
        flushWatch(fd);
}
std::string peakNote;
std::vector<std::string> peakFolders;
std::vector<long long> peakUse;
std::mutex peakLock;

const char* kindName(int kind) {
    switch (Kind(kind)) {
    case Kind::open:
        return "open";
    case Kind::read:
        return "read";
    case Kind::write:
        return "write";
    case Kind::list:
        return "list";
    case Kind::rename:
        return "rename";
    case Kind::flush:
        return "flush";
    }
    return "none";
}

void writeCount() {
    std::FILE* out = std::fopen(countFile.c_str(), "w");
    if (!out)
        return;
    const int kind = failedKind.load();
    std::fprintf(out, "calls %llu\nfailed %llu %s\n", static_cast<unsigned long long>(calls.load()),
                 static_cast<unsigned long long>(kind < 0 ? 0 : failAt), kind < 0 ? "none" : kindName(kind));
    if (!failName.empty())
        std::fprintf(out, "named %llu\n", static_cast<unsigned long long>(namedCalls.load()));
    std::fclose(out);
}

void writePeaks() {
    std::FILE* out = std::fopen(peakNote.c_str(), "w");
    if (!out)
        return;
    std::lock_guard lock(peakLock);
    for (size_t i = 0; i < peakFolders.size(); ++i)
        std::fprintf(out, "%s %lld\n", peakFolders[i].c_str(), peakUse[i]);
    std::fclose(out);
}

bool armFromEnvironment() {
    const char* at = std::getenv("ORVANE_FAULT_AT");
    const char* count = std::getenv("ORVANE_FAULT_COUNT");
    if (at && *at)
        failAt = std::strtoull(at, nullptr, 10);
    if (const char* name = std::getenv("ORVANE_FAULT_NAME"); name && *name)
        failName = name;
    if (count && *count) {
        countFile = count;
        std::atexit(writeCount);
    }
    if (const char* peak = std::getenv("ORVANE_PEAK_USE"); peak && *peak) {
        const std::string text(peak);
        size_t start = 0;
        for (size_t colon = text.find(':'); start <= text.size(); colon = text.find(':', start)) {
            const std::string part =
                text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (peakNote.empty())
                peakNote = part;
            else if (!part.empty())
                peakFolders.push_back(part);
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        peakUse.assign(peakFolders.size(), 0);
        if (!peakNote.empty() && !peakFolders.empty())
            std::atexit(writePeaks);
        else
            peakNote.clear();
    }
    if (const char* hold = std::getenv("ORVANE_HOLD_OPEN"); hold && *hold) {
        const std::string text(hold);
        if (const size_t colon = text.find(':'); colon != std::string::npos && colon > 0) {
            holdName = text.substr(0, colon);
            holdNote = text.substr(colon + 1);
        }
    }
    return failAt > 0 || !countFile.empty() || !holdNote.empty() || !peakNote.empty();
}

} // namespace

namespace detail {

bool armed = armFromEnvironment();

// Whether a call is on a file named as the fault run asks: the last part of its path, or of what
// its descriptor stands for (asked only in such a run).
bool isNamedFile(const char* path, int fd) {
    std::string whole;
    if (path) {
        whole = path;
    } else if (fd >= 0) {
        char link[4096];
        const std::string proc = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(proc.c_str(), link, sizeof link - 1);
        if (n <= 0)
            return false;
        whole.assign(link, size_t(n));
    }
    while (whole.size() > 1 && whole.back() == '/')
        whole.pop_back();
    // A file written under a hidden name in the place of NAME (an image being built) is NAME too.
    return std::filesystem::path(whole).filename() == failName ||
           shownFile(std::filesystem::path(whole)).filename() == failName;
}

bool failsNow(Kind kind, const char* path, int fd) {
    uint64_t number = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!failName.empty()) {
        const int saved = errno;
        const bool named = isNamedFile(path, fd);
        errno = saved;
        if (!named)
            return false;
        number = namedCalls.fetch_add(1, std::memory_order_relaxed) + 1;
    }
    if (number != failAt)
        return false;
    failedKind.store(int(kind));
    const std::string error = failError == EIO ? "EIO" : "error " + std::to_string(failError);
    const std::string on = failName.empty() ? "" : " on " + failName;
    std::fprintf(stderr, "ORVANE_FAULT_AT: call %llu (%s%s) fails with %s\n",
                 static_cast<unsigned long long>(number), kindName(int(kind)), on.c_str(), error.c_str());
    // Also among what the run prints of its work, so its log shows where the fault struck.
    std::fprintf(stdout, "ORVANE_FAULT_AT: call %llu (%s%s) fails with %s\n",
                 static_cast<unsigned long long>(number), kindName(int(kind)), on.c_str(), error.c_str());
    std::fflush(stdout);
    errno = failError;
    return true;
}

void notePeakUse() {
    if (peakNote.empty())
        return;
    std::lock_guard lock(peakLock);
    for (size_t i = 0; i < peakFolders.size(); ++i) {
        struct statvfs space {};
        if (::statvfs(peakFolders[i].c_str(), &space) != 0)
            continue;
        const long long used =
            static_cast<long long>(space.f_blocks - space.f_bfree) * static_cast<long long>(space.f_frsize);
        if (used > peakUse[i])
            peakUse[i] = used;
    }
}

// Every open of the name counts until one of them is read: the copy's read-ahead may open a file
// on a helper thread and give it up for an open of its own, and an open that only looked at the
// file (its type, its first bytes) is closed again before the file is read.
void noteIfHeld(const char* path, int fd) {
    if (holdName.empty() || holdDone.load())
        return;
    const std::string_view whole(path);
    const size_t slash = whole.rfind('/');
    struct stat status {};
    if (whole.substr(slash == std::string_view::npos ? 0 : slash + 1) != holdName ||
        ::fstat(fd, &status) != 0)
        return;
    std::lock_guard lock(holdLock);
    heldOpens.push_back({fd, status.st_dev, status.st_ino, path});
    heldOpenCount.store(heldOpens.size());
}

void holdIfReading(int fd) {
    if (fd < 0 || heldOpenCount.load(std::memory_order_relaxed) == 0)
        return;
    std::string path;
    {
        std::lock_guard lock(holdLock);
        const auto found = std::find_if(heldOpens.begin(), heldOpens.end(),
                                        [&](const HeldOpen& open) { return open.fd == fd; });
        struct stat status {};
        if (found == heldOpens.end() || ::fstat(fd, &status) != 0 || found->device != status.st_dev ||
            found->inode != status.st_ino || holdDone.exchange(true))
            return;
        path = found->path;
        heldOpens.clear();
        heldOpenCount.store(0);
    }
    if (holdAction) {
        holdAction(path);
        return;
    }
    // Whole once it is there: a test that sees the note may read the path in it at once.
    const std::string part = holdNote + ".part";
    if (std::FILE* note = std::fopen(part.c_str(), "w")) {
        std::fprintf(note, "%s\n", path.c_str());
        std::fclose(note);
        ::rename(part.c_str(), holdNote.c_str());
    }
    while (::access(holdNote.c_str(), F_OK) == 0)
        ::usleep(1000);
}

} // namespace detail

namespace {

// Which failures are the disk's, recorded for a watch (DiskFaultWatch) as the call returns. A read
// or a write that fails with EIO, with no room (ENOSPC, EDQUOT) or because the filesystem turned
// read-only under an open file (EROFS, as ext4 does after an error) has lost data or cannot keep
// it. An open counts only for EIO, and for no room when it creates the file: an open refused with
// EROFS wrote nothing and is how a writable open is probed (images of install media on a
// read-only mount are opened read-only instead, a card is offered read-only), so nothing on the
// disk is in doubt; a missing file, a refused permission or a name too long leave only an item out.
bool openFault(int error, int flags) {
    return error == EIO || ((flags & O_CREAT) && (error == ENOSPC || error == EDQUOT));
}

// Called only once a call has failed: the calls that succeed pay for the one test of their result.
[[gnu::cold]] void failedOpen(Kind kind, int flags, const char* path, int dirFd = -1) {
    const int error = errno;
    if (openFault(error, flags))
        DiskFaultWatch::recordFailedCall(kind, error, path, dirFd);
}

[[gnu::cold]] void failedOn(Kind kind, int fd) {
    const int error = errno;
    if (isDiskFaultError(error))
        DiskFaultWatch::recordFailedCall(kind, error, nullptr, fd);
}

// A rename writes the folder: it fails for the disk when the disk failed, has no room to grow
// the folder or turned read-only under the build. A name the folder already holds, a missing
// source or another filesystem leave the replacement undone, nothing lost.
[[gnu::cold]] void failedRename(const char* to, int dirFd) {
    const int error = errno;
    if (isDiskFaultError(error))
        DiskFaultWatch::recordFailedCall(Kind::rename, error, to, dirFd);
}

// A flush that fails with EIO or no room has lost written data. EINVAL and EROFS say that the
// file cannot be flushed at all (a pipe, a read-only mount): nothing written is in doubt.
[[gnu::cold]] void failedFlush(int fd) {
    const int error = errno;
    if (error == EIO || error == ENOSPC || error == EDQUOT)
        DiskFaultWatch::recordFailedCall(Kind::flush, error, nullptr, fd);
}

} // namespace

int open(const char* path, int flags, mode_t mode) {
    const int fd = injectedFault(Kind::open, path) ? -1 : ::open(path, flags, mode);
    if (__builtin_expect(fd < 0, false))
        failedOpen(Kind::open, flags, path);
    else if (__builtin_expect(detail::armed, false))
        detail::noteIfHeld(path, fd);
    return fd;
}

int openat(int dirFd, const char* path, int flags, mode_t mode) {
    const int fd = injectedFault(Kind::open, path) ? -1 : ::openat(dirFd, path, flags, mode);
    if (__builtin_expect(fd < 0, false))
        failedOpen(Kind::open, flags, path, dirFd == AT_FDCWD ? -1 : dirFd);
    else if (__builtin_expect(detail::armed, false))
        detail::noteIfHeld(path, fd);
    return fd;
}

int mkstemp(char* pattern) {
    const int fd = injectedFault(Kind::open, pattern) ? -1 : ::mkstemp(pattern);
    if (__builtin_expect(fd < 0, false))
        failedOpen(Kind::open, O_CREAT, pattern);
    return fd;
}

ssize_t read(int fd, void* into, size_t length) {
    if (__builtin_expect(detail::armed, false))
        detail::holdIfReading(fd);
    const ssize_t n = injectedFault(Kind::read, nullptr, fd) ? -1 : ::read(fd, into, length);
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::read, fd);
    return n;
}

ssize_t pread(int fd, void* into, size_t length, off_t offset) {
    if (__builtin_expect(detail::armed, false))
        detail::holdIfReading(fd);
    const ssize_t n = injectedFault(Kind::read, nullptr, fd) ? -1 : ::pread(fd, into, length, offset);
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::read, fd);
    return n;
}

ssize_t write(int fd, const void* from, size_t length) {
    const ssize_t n = injectedFault(Kind::write, nullptr, fd) ? -1 : ::write(fd, from, length);
    if (__builtin_expect(detail::armed, false))
        detail::notePeakUse();
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::write, fd);
    return n;
}

ssize_t pwrite(int fd, const void* from, size_t length, off_t offset) {
    const ssize_t n = injectedFault(Kind::write, nullptr, fd) ? -1 : ::pwrite(fd, from, length, offset);
    if (__builtin_expect(detail::armed, false))
        detail::notePeakUse();
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::write, fd);
    return n;
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    const ssize_t n = injectedFault(Kind::write, nullptr, fd) ? -1 : ::pwritev(fd, parts, count, offset);
    if (__builtin_expect(detail::armed, false))
        detail::notePeakUse();
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::write, fd);
    return n;
}

DIR* opendir(const char* path) {
    DIR* folder = injectedFault(Kind::list, path) ? nullptr : ::opendir(path);
    if (__builtin_expect(folder == nullptr, false))
        failedOpen(Kind::list, O_RDONLY, path);
    return folder;
}

DIR* fdopendir(int fd) {
    DIR* folder = injectedFault(Kind::list, nullptr, fd) ? nullptr : ::fdopendir(fd);
    if (__builtin_expect(folder == nullptr, false))
        failedOn(Kind::list, fd);
    return folder;
}

struct dirent* readdir(DIR* folder) {
    if (injectedFault(Kind::list, nullptr, ::dirfd(folder))) {
        failedOn(Kind::list, ::dirfd(folder));
        return nullptr;
    }
    // The end of a listing leaves errno as it was; only a changed errno is a failure.
    const int before = errno;
    errno = 0;
    struct dirent* entry = ::readdir(folder);
    if (__builtin_expect(entry == nullptr, false) && errno != 0)
        failedOn(Kind::list, ::dirfd(folder));
    else if (entry == nullptr)
        errno = before;
    return entry;
}

int rename(const char* from, const char* to) {
    const int rc = injectedFault(Kind::rename, to) ? -1 : ::rename(from, to);
    if (__builtin_expect(rc != 0, false))
        failedRename(to, -1);
    return rc;
}

int renameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
    const int rc = injectedFault(Kind::rename, to) ? -1 : ::renameat(fromDirFd, from, toDirFd, to);
    if (__builtin_expect(rc != 0, false))
        failedRename(to, toDirFd == AT_FDCWD ? -1 : toDirFd);
    return rc;
}

int renameat2(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags) {
#ifdef RENAME_NOREPLACE
    const int rc = injectedFault(Kind::rename, to) ? -1 : ::renameat2(fromDirFd, from, toDirFd, to, flags);
#else
    const int rc = injectedFault(Kind::rename, to) ? -1 : (errno = ENOSYS, -1);
#endif
    if (__builtin_expect(rc != 0, false))
        failedRename(to, toDirFd == AT_FDCWD ? -1 : toDirFd);
    return rc;
}

int linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
    const int rc = injectedFault(Kind::rename, to) ? -1 : ::linkat(fromDirFd, from, toDirFd, to, flags);
    if (__builtin_expect(rc != 0, false))
        failedRename(to, toDirFd == AT_FDCWD ? -1 : toDirFd);
    return rc;
}

int futimens(int fd, const struct timespec times[2]) {
    const int rc = injectedFault(Kind::write, nullptr, fd) ? -1 : ::futimens(fd, times);
    if (__builtin_expect(rc != 0, false))
        failedOn(Kind::write, fd);
    return rc;
}

int utimensat(int dirFd, const char* path, const struct timespec times[2], int flags) {
    const int rc = injectedFault(Kind::write, path) ? -1 : ::utimensat(dirFd, path, times, flags);
    if (__builtin_expect(rc != 0, false)) {
        const int error = errno;
        if (isDiskFaultError(error))
            DiskFaultWatch::recordFailedCall(Kind::write, error, path, dirFd == AT_FDCWD ? -1 : dirFd);
    }
    return rc;
}

int fsync(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
    if (__builtin_expect(detail::armed, false))
        toldFlush(fd);
    const int rc = injectedFault(Kind::flush, nullptr, fd) ? -1 : ::fsync(fd);
    if (__builtin_expect(rc != 0, false))
        failedFlush(fd);
    return rc;
}

int syncfs(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
    if (__builtin_expect(detail::armed, false))
        toldFlush(fd);
    int rc = -1;
    if (!injectedFault(Kind::flush, nullptr, fd)) {
#if defined(__linux__)
        rc = ::syncfs(fd);
#else
        ::sync();
        rc = 0;
#endif
    }
    if (__builtin_expect(rc != 0, false))
        failedFlush(fd);
    return rc;
}

int fdatasync(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
    if (__builtin_expect(detail::armed, false))
        toldFlush(fd);
#if defined(__APPLE__)
    const int rc = injectedFault(Kind::flush, nullptr, fd) ? -1 : ::fsync(fd);
#else
    const int rc = injectedFault(Kind::flush, nullptr, fd) ? -1 : ::fdatasync(fd);
#endif
    if (__builtin_expect(rc != 0, false))
        failedFlush(fd);
    return rc;
}

namespace {

void forgetHeldOpens() {
    std::lock_guard lock(holdLock);
    heldOpens.clear();
    heldOpenCount.store(0);
    holdDone.store(false);
}

} // namespace

uint64_t flushesSoFar() {
    return flushes.load();
}

void watchFlushesForTest(std::function<void(int fd)> watch) {
    {
        std::lock_guard guard(flushWatchLock);
        flushWatch = std::move(watch);
        flushWatched = static_cast<bool>(flushWatch);
    }
    if (flushWatched)
        detail::armed = true;
    else
        detail::armed = failAt > 0 || !countFile.empty() || !holdNote.empty();
}

uint64_t callsSoFar() {
    return calls.load();
}

void armForTest(uint64_t at, int error, const char* name) {
    calls.store(0);
    namedCalls.store(0);
    failName = name ? name : "";
    failError = error;
    failedKind.store(-1);
    failAt = at;
    detail::armed = true;
}

std::optional<Kind> injectedKind() {
    const int kind = failedKind.load();
    return kind < 0 ? std::nullopt : std::optional<Kind>(Kind(kind));
}

void disarmForTest() {
    holdAction = nullptr;
    holdName.clear();
    forgetHeldOpens();
    detail::armed = !countFile.empty() || flushWatched.load() || !peakNote.empty();
    failAt = 0;
    failError = EIO;
    failName.clear();
}

void holdForTest(const std::string& name, std::function<void(const std::string& path)> whileHeld) {
    holdName = name;
    holdAction = std::move(whileHeld);
    forgetHeldOpens();
    detail::armed = true;
}

} // namespace DiskKit::HostIO
