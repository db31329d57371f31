#include "diskkit/device/HostIO.hpp"

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"

namespace DiskKit::HostIO {

namespace {

std::atomic<uint64_t> calls{0};
std::atomic<uint64_t> flushes{0};
uint64_t failAt = 0;
int failError = EIO;
std::atomic<int> failedKind{-1};
std::string countFile;
std::string holdName, holdNote;
std::atomic<bool> held{false};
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

bool failsNow(Kind kind) {
    const uint64_t number = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number != failAt)
        return false;
    failedKind.store(int(kind));
    const std::string error = failError == EIO ? "EIO" : "error " + std::to_string(failError);
    std::fprintf(stderr, "ORVANE_FAULT_AT: call %llu (%s) fails with %s\n",
                 static_cast<unsigned long long>(number), kindName(int(kind)), error.c_str());
    // Also among what the run prints of its work, so its log shows where the fault struck.
    std::fprintf(stdout, "ORVANE_FAULT_AT: call %llu (%s) fails with %s\n",
                 static_cast<unsigned long long>(number), kindName(int(kind)), error.c_str());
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

void holdIfNamed(const char* path) {
    if (holdNote.empty() || held.load())
        return;
    const std::string_view whole(path);
    const size_t slash = whole.rfind('/');
    if (whole.substr(slash == std::string_view::npos ? 0 : slash + 1) != holdName || held.exchange(true))
        return;
    if (std::FILE* note = std::fopen(holdNote.c_str(), "w")) {
        std::fprintf(note, "%s\n", path);
        std::fclose(note);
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
    if (__builtin_expect(detail::armed, false))
        detail::holdIfNamed(path);
    const int fd = injectedFault(Kind::open) ? -1 : ::open(path, flags, mode);
    if (__builtin_expect(fd < 0, false))
        failedOpen(Kind::open, flags, path);
    return fd;
}

int openat(int dirFd, const char* path, int flags, mode_t mode) {
    if (__builtin_expect(detail::armed, false))
        detail::holdIfNamed(path);
    const int fd = injectedFault(Kind::open) ? -1 : ::openat(dirFd, path, flags, mode);
    if (__builtin_expect(fd < 0, false))
        failedOpen(Kind::open, flags, path, dirFd == AT_FDCWD ? -1 : dirFd);
    return fd;
}

int mkstemp(char* pattern) {
    const int fd = injectedFault(Kind::open) ? -1 : ::mkstemp(pattern);
    if (__builtin_expect(fd < 0, false))
        failedOpen(Kind::open, O_CREAT, pattern);
    return fd;
}

ssize_t read(int fd, void* into, size_t length) {
    const ssize_t n = injectedFault(Kind::read) ? -1 : ::read(fd, into, length);
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::read, fd);
    return n;
}

ssize_t pread(int fd, void* into, size_t length, off_t offset) {
    const ssize_t n = injectedFault(Kind::read) ? -1 : ::pread(fd, into, length, offset);
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::read, fd);
    return n;
}

ssize_t write(int fd, const void* from, size_t length) {
    const ssize_t n = injectedFault(Kind::write) ? -1 : ::write(fd, from, length);
    if (__builtin_expect(detail::armed, false))
        detail::notePeakUse();
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::write, fd);
    return n;
}

ssize_t pwrite(int fd, const void* from, size_t length, off_t offset) {
    const ssize_t n = injectedFault(Kind::write) ? -1 : ::pwrite(fd, from, length, offset);
    if (__builtin_expect(detail::armed, false))
        detail::notePeakUse();
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::write, fd);
    return n;
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    const ssize_t n = injectedFault(Kind::write) ? -1 : ::pwritev(fd, parts, count, offset);
    if (__builtin_expect(detail::armed, false))
        detail::notePeakUse();
    if (__builtin_expect(n < 0, false))
        failedOn(Kind::write, fd);
    return n;
}

DIR* opendir(const char* path) {
    DIR* folder = injectedFault(Kind::list) ? nullptr : ::opendir(path);
    if (__builtin_expect(folder == nullptr, false))
        failedOpen(Kind::list, O_RDONLY, path);
    return folder;
}

DIR* fdopendir(int fd) {
    DIR* folder = injectedFault(Kind::list) ? nullptr : ::fdopendir(fd);
    if (__builtin_expect(folder == nullptr, false))
        failedOn(Kind::list, fd);
    return folder;
}

struct dirent* readdir(DIR* folder) {
    if (injectedFault(Kind::list)) {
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
    const int rc = injectedFault(Kind::rename) ? -1 : ::rename(from, to);
    if (__builtin_expect(rc != 0, false))
        failedRename(to, -1);
    return rc;
}

int renameat(int fromDirFd, const char* from, int toDirFd, const char* to) {
    const int rc = injectedFault(Kind::rename) ? -1 : ::renameat(fromDirFd, from, toDirFd, to);
    if (__builtin_expect(rc != 0, false))
        failedRename(to, toDirFd == AT_FDCWD ? -1 : toDirFd);
    return rc;
}

int fsync(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
    const int rc = injectedFault(Kind::flush) ? -1 : ::fsync(fd);
    if (__builtin_expect(rc != 0, false))
        failedFlush(fd);
    return rc;
}

int fdatasync(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
#if defined(__APPLE__)
    const int rc = injectedFault(Kind::flush) ? -1 : ::fsync(fd);
#else
    const int rc = injectedFault(Kind::flush) ? -1 : ::fdatasync(fd);
#endif
    if (__builtin_expect(rc != 0, false))
        failedFlush(fd);
    return rc;
}

uint64_t flushesSoFar() {
    return flushes.load();
}

uint64_t callsSoFar() {
    return calls.load();
}

void armForTest(uint64_t at, int error) {
    calls.store(0);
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
    detail::armed = !countFile.empty() || !peakNote.empty();
    failAt = 0;
    failError = EIO;
}

} // namespace DiskKit::HostIO
