#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace DiskKit {

// Gives a file unpacked onto this computer the date its entry carries, as its modification (and
// access) date; without a date nothing is changed. A failure is ignored (a file system that keeps
// no such date, a file this user may not date): the file keeps the time it was written. Only a
// failing disk (isDiskFaultError) is returned, as its errno, so that the caller fails as it does
// for the write before: what was just written may not be kept either. 0 otherwise.
int setHostFileDate(int fd, const std::optional<std::chrono::system_clock::time_point>& modified);
// The same by path, never following a symbolic link there.
int setHostFileDate(const std::filesystem::path& path,
                    const std::optional<std::chrono::system_clock::time_point>& modified);

} // namespace DiskKit
