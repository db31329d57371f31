#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/uio.h>

namespace DiskKit {

// The kit's host file calls: every open, read, write, rename and folder listing of the kit, and so every
// image block, archive and ADF read and every host file a build reads or writes, goes through
// these. Each behaves as the system call it is named after.
//
// They are also the one place a fault can be put into a run: with ORVANE_FAULT_AT=N in the
// environment the Nth call fails with EIO, as a failing disk would; with ORVANE_FAULT_NAME=NAME
// as well, the Nth of the calls on a file or folder named NAME (the last part of its path, or of
// the path its descriptor stands for; a file written under a hidden name in its place counts as
// NAME), so a test can strike one file wherever in a run its calls come (ORVANE_FAULT_AT=0 only
// counts them). With
// ORVANE_FAULT_COUNT=FILE the process writes, as it exits, how many calls it made and which one
// failed (and how many were on the file ORVANE_FAULT_NAME names). With ORVANE_HOLD_OPEN=NAME:NOTE
// the first read of a file named NAME, through any open of it, writes the file NOTE and waits until
// NOTE is removed, so a test can stop a run at a known point of its work rather than hope to catch
// it there, and change the file between its open (and the look at its status that follows) and
// its reading, as a download still running or a share does. With
// ORVANE_PEAK_USE=NOTE:FOLDER[:FOLDER...] the process notes, after each write, the space used on
// the disk of each folder, and writes into NOTE as it exits a line "FOLDER BYTES" with the most
// each disk held: what a run took at its peak, which no look from outside can catch. Unset, each
// call costs one predictable branch.
//
// A call that fails with a disk fault, injected or real, is recorded for the calling thread's
// DiskFaultWatch (diskkit/device/DiskFaultWatch.hpp) as it returns, so that no caller can keep
// a failing disk from the work that watches; a call that succeeds pays one test of its result.
namespace HostIO {

enum class Kind : uint8_t { open, read, write, list, rename, flush };

namespace detail {
extern bool armed;
bool failsNow(Kind kind, const char* path, int fd);
void noteIfHeld(const char* path, int fd);
void holdIfReading(int fd);
void notePeakUse();
} // namespace detail

// True when this call, on `path` or else on the descriptor `fd` (-1: none), is the one a fault
// run was asked to fail; the caller then fails as the system would with EIO.
inline bool injectedFault(Kind kind, const char* path, int fd = -1) {
    return __builtin_expect(detail::armed, false) && detail::failsNow(kind, path, fd);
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
// renameat with the system's flags (RENAME_NOREPLACE: never over a file that is there); where the
// system has no such call, it fails with ENOSYS.
int renameat2(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags);
// A second name for a file, as the system call: a write of the folder like a rename.
int linkat(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);
// The dates of a file, as the system calls: a write of the file's metadata, numbered and failed by
// a fault run as a write.
int futimens(int fd, const struct timespec times[2]);
int utimensat(int dirFd, const char* path, const struct timespec times[2], int flags);

// Flushes of what was written to the disk, as the system calls: numbered and failed by a fault
// run as the calls above, and also counted on their own (flushesSoFar). Every caller checks
// their result: a flush that fails has lost what it was to keep.
int fsync(int fd);
int fdatasync(int fd);
// Everything written to the file system `fd` lies on: one wait for the disk for many files.
// Where the system has no such call, every file system is flushed.
int syncfs(int fd);
uint64_t flushesSoFar();
// For tests: from now on `watch` is told the descriptor of each flush, as the flush is asked for,
// so that a test can tell which file was flushed; an empty one ends the watch.
void watchFlushesForTest(std::function<void(int fd)> watch);

// What the seam counted so far in this process (for its tests).
uint64_t callsSoFar();
// Arms the seam in this process as the environment would: the `failAt`th call from now fails
// (0: none, only counting), with `error` (the environment's runs: EIO); with a `name`, the
// `failAt`th call on a file of that name. Tests use it; a build reads the environment once at
// start.
void armForTest(uint64_t failAt, int error = EIO, const char* name = nullptr);
void disarmForTest();
// Holds this process as ORVANE_HOLD_OPEN does, at the first read of a file named `name` opened
// from now on, and runs `whileHeld` with its path there (on the reading thread) in place of
// the wait for a note; disarmForTest ends it.
void holdForTest(const std::string& name, std::function<void(const std::string& path)> whileHeld);
// The kind of call the armed run failed, once it has.
std::optional<Kind> injectedKind();

} // namespace HostIO
} // namespace DiskKit
