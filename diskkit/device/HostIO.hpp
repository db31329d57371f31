#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <optional>
#include <sys/types.h>
#include <sys/uio.h>

namespace DiskKit {

// The kit's host file calls: every open, read, write, rename and folder listing of the kit, and so every
// image block, archive and ADF read and every host file a build reads or writes, goes through
// these. Each behaves as the system call it is named after.
//
// They are also the one place a fault can be put into a run: with ORVANE_FAULT_AT=N in the
// environment the Nth call fails with EIO, as a failing disk would, and with
// ORVANE_FAULT_COUNT=FILE the process writes, as it exits, how many calls it made and which one
// failed. With ORVANE_HOLD_OPEN=NAME:NOTE the first open of a file named NAME writes the file NOTE
// and waits until NOTE is removed, so a test can stop a run at a known point of its work rather
// than hope to catch it there. With ORVANE_PEAK_USE=NOTE:FOLDER[:FOLDER...] the process notes, after
// each write, the space used on the disk of each folder, and writes into NOTE as it exits a line
// "FOLDER BYTES" with the most each disk held: what a run took at its peak, which no look from
// outside can catch. Unset, each call costs one predictable branch.
//
// A call that fails with a disk fault, injected or real, is recorded for the calling thread's
// DiskFaultWatch (diskkit/device/DiskFaultWatch.hpp) as it returns, so that no caller can keep
// a failing disk from the work that watches; a call that succeeds pays one test of its result.
namespace HostIO {

enum class Kind : uint8_t { open, read, write, list, rename, flush };

namespace detail {
extern bool armed;
bool failsNow(Kind kind);
void holdIfNamed(const char* path);
void notePeakUse();
} // namespace detail

// True when this call is the one a fault run was asked to fail; the caller then fails as the
// system would with EIO.
inline bool injectedFault(Kind kind) {
    return __builtin_expect(detail::armed, false) && detail::failsNow(kind);
}

int open(const char* path, int flags, mode_t mode = 0);
int openat(int dirFd, const char* path, int flags, mode_t mode = 0);
int mkstemp(char* pattern);
ssize_t read(int fd, void* into, size_t length);
ssize_t pread(int fd, void* into, size_t length, off_t offset);
ssize_t write(int fd, const void* from, size_t length);
ssize_t pwrite(int fd, const void* from, size_t length, off_t offset);
ssize_t pwritev(int fd, const struct iovec* parts, int count, off_t offset);
DIR* opendir(const char* path);
DIR* fdopendir(int fd);
struct dirent* readdir(DIR* folder);
// A name given to a file or folder in place of another (the last step of a replacement).
int rename(const char* from, const char* to);
int renameat(int fromDirFd, const char* from, int toDirFd, const char* to);

// Flushes of what was written to the disk, as the system calls: numbered and failed by a fault
// run as the calls above, and also counted on their own (flushesSoFar). Every caller checks
// their result: a flush that fails has lost what it was to keep.
int fsync(int fd);
int fdatasync(int fd);
uint64_t flushesSoFar();

// What the seam counted so far in this process (for its tests).
uint64_t callsSoFar();
// Arms the seam in this process as the environment would: the `failAt`th call from now fails
// (0: none, only counting), with `error` (the environment's runs: EIO). Tests use it; a build
// reads the environment once at start.
void armForTest(uint64_t failAt, int error = EIO);
void disarmForTest();
// The kind of call the armed run failed, once it has.
std::optional<Kind> injectedKind();

} // namespace HostIO
} // namespace DiskKit
