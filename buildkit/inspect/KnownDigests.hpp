#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace BuildKit::KnownDigests {

// The moment a digest's reading starts, on the clock the host's file systems take change times
// from; taken before the file is opened.
struct timespec readingStarts();

// The digest of `kind` ("md5", "sha1") known for the file that `now` describes: taken earlier in
// this run, or in an earlier run of the program (kept in the user's data folder), of the same file
// with the same size and times.
std::optional<std::string> find(const struct stat& now, std::string_view kind);

// Keeps the digest taken of the open file `fd`, as `opened` described it when it was opened at
// `started`, when its times prove any later change: it lies on a file system that keeps change
// times to the nanosecond, and it last changed before the reading started (a change within the
// clock's tick the reading started in could keep its change time).
void remember(int fd, const struct stat& opened, const struct timespec& started, std::string_view kind,
              const std::string& digest);

// The record kept for the next run, in the user's data folder.
std::filesystem::path recordFile();

// Forgets what this run holds in memory, so a test can act as the program's next run.
void forgetInMemoryForTest();

} // namespace BuildKit::KnownDigests
