#include "diskkit/device/HostIO.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace VadozIrezEve::HostIO {

namespace {

std::atomic<uint64_t> calls{0};
std::atomic<uint64_t> flushes{0};
uint64_t failAt = 0;
std::atomic<int> failedKind{-1};
std::string countFile;
std::string holdName, holdNote;
std::atomic<bool> held{false};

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

bool armFromEnvironment() {
    const char* at = std::getenv("ORVANE_FAULT_AT");
    const char* count = std::getenv("ORVANE_FAULT_COUNT");
    if (at && *at)
        failAt = std::strtoull(at, nullptr, 10);
    if (count && *count) {
        countFile = count;
        std::atexit(writeCount);
    }
    if (const char* hold = std::getenv("ORVANE_HOLD_OPEN"); hold && *hold) {
        const std::string text(hold);
        if (const size_t colon = text.find(':'); colon != std::string::npos && colon > 0) {
            holdName = text.substr(0, colon);
            holdNote = text.substr(colon + 1);
        }
    }
    return failAt > 0 || !countFile.empty() || !holdNote.empty();
}

} // namespace

namespace detail {

bool armed = armFromEnvironment();

bool failsNow(Kind kind) {
    const uint64_t number = calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number != failAt)
        return false;
    failedKind.store(int(kind));
    std::fprintf(stderr, "ORVANE_FAULT_AT: call %llu (%s) fails with EIO\n",
                 static_cast<unsigned long long>(number), kindName(int(kind)));
    // Also among what the run prints of its work, so its log shows where the fault struck.
    std::fprintf(stdout, "ORVANE_FAULT_AT: call %llu (%s) fails with EIO\n",
                 static_cast<unsigned long long>(number), kindName(int(kind)));
    std::fflush(stdout);
    errno = EIO;
    return true;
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

int open(const char* path, int flags, mode_t mode) {
    if (__builtin_expect(detail::armed, false))
        detail::holdIfNamed(path);
    if (injectedFault(Kind::open))
        return -1;
    return ::open(path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, mode_t mode) {
    if (__builtin_expect(detail::armed, false))
        detail::holdIfNamed(path);
    if (injectedFault(Kind::open))
        return -1;
    return ::openat(dirFd, path, flags, mode);
}

int mkstemp(char* pattern) {
    if (injectedFault(Kind::open))
        return -1;
    return ::mkstemp(pattern);
}

ssize_t read(int fd, void* into, size_t length) {
    if (injectedFault(Kind::read))
        return -1;
    return ::read(fd, into, length);
}

ssize_t pread(int fd, void* into, size_t length, off_t offset) {
    if (injectedFault(Kind::read))
        return -1;
    return ::pread(fd, into, length, offset);
}

ssize_t write(int fd, const void* from, size_t length) {
    if (injectedFault(Kind::write))
        return -1;
    return ::write(fd, from, length);
}

ssize_t pwrite(int fd, const void* from, size_t length, off_t offset) {
    if (injectedFault(Kind::write))
        return -1;
    return ::pwrite(fd, from, length, offset);
}

ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset) {
    if (injectedFault(Kind::write))
        return -1;
    return ::pwritev(fd, parts, count, offset);
}

DIR* opendir(const char* path) {
    if (injectedFault(Kind::list))
        return nullptr;
    return ::opendir(path);
}

DIR* fdopendir(int fd) {
    if (injectedFault(Kind::list))
        return nullptr;
    return ::fdopendir(fd);
}

struct dirent* readdir(DIR* folder) {
    if (injectedFault(Kind::list))
        return nullptr;
    return ::readdir(folder);
}

int fsync(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
    return ::fsync(fd);
}

int fdatasync(int fd) {
    flushes.fetch_add(1, std::memory_order_relaxed);
#if defined(__APPLE__)
    return ::fsync(fd);
#else
    return ::fdatasync(fd);
#endif
}

uint64_t flushesSoFar() {
    return flushes.load();
}

uint64_t callsSoFar() {
    return calls.load();
}

void armForTest(uint64_t at) {
    calls.store(0);
    failedKind.store(-1);
    failAt = at;
    detail::armed = true;
}

std::optional<Kind> injectedKind() {
    const int kind = failedKind.load();
    return kind < 0 ? std::nullopt : std::optional<Kind>(Kind(kind));
}

void disarmForTest() {
    detail::armed = !countFile.empty();
    failAt = 0;
}

} // namespace VadozIrezEve::HostIO
