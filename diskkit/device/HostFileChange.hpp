#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace DiskKit {

// A host file that was written to, truncated or grown between the status taken on its open
// descriptor before the first read and the end of the last read: the bytes read are no one
// version of the file (the first megabyte of a download still running, half of each of two
// versions), so they must never reach a volume as if they were the file.
//
// A std::system_error of its own category, so that code which passes a failed read on passes this
// on too, and tells it from a missing file; it is no disk fault (isDiskFault), and a tree copy
// leaves the file out by name with `reason` while the rest goes on.
class HostFileChanged : public std::system_error {
public:
    explicit HostFileChanged(const std::string& path);

    const std::string& path() const noexcept { return path_; }

    // How the copy tells the file left out.
    static constexpr const char* reason = "changed while it was copied";

private:
    std::string path_;
};

// The error code a copy that reports through std::error_code gives for such a file.
std::error_code hostFileChangedCode();

// Throws HostFileChanged naming `path` unless the open file `fd` still has the size, change time
// and modification time of `opened` (its status before the first read) and `bytesRead`, all its
// reads gave up to the end, is that size. A status that cannot be taken any more throws
// std::system_error naming the path.
void requireUnchangedSinceOpen(int fd, const struct stat& opened, uint64_t bytesRead,
                               const std::string& path);

} // namespace DiskKit
