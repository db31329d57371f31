#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace DiskKit {

// What a tree copy wrote onto the volume: the files and their bytes as they were written, not as
// a listing of the source counted them beforehand (a file may have grown, or been left out).
struct HostCopyWritten {
    int64_t files = 0;
    int64_t bytes = 0;

    bool operator==(const HostCopyWritten&) const = default;
};

// One host item that a host copy could not bring onto the volume.
struct HostCopyFailure {
    std::string hostPath;
    std::string reason;

    bool operator==(const HostCopyFailure&) const = default;
};

// Thrown by copyFromHost after it has copied everything else of a folder, when some items inside
// were skipped (unreadable host files, names the volume cannot hold, folders it could not
// list). A copy that loses files must never look like a success to its caller. Disk-full and
// device errors are not collected here: they stop the copy at once and pass through unchanged.
class HostCopyIncomplete : public std::runtime_error {
public:
    explicit HostCopyIncomplete(std::vector<HostCopyFailure> failures, HostCopyWritten written = {});

    const std::vector<HostCopyFailure>& failures() const noexcept { return failures_; }
    // What the copy wrote of the rest.
    const HostCopyWritten& written() const noexcept { return written_; }

private:
    std::vector<HostCopyFailure> failures_;
    HostCopyWritten written_;
};

} // namespace DiskKit
