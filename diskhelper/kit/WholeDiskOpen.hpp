#pragma once

#include <string>

#include "diskhelper/kit/DescriptorPassing.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace DiskHelperKit {

struct OpenOutcome {
    FileDescriptor descriptor; // valid exactly when `error` is empty
    std::string error;
    int errorNumber = 0; // errno of a failed open(2), 0 for a refusal by the policy
};

// Opens a whole disk's node for reading, or for reading and writing, after checking it against
// the policy before and after opening. The path must be an absolute "/dev/" path that is itself a
// block device node (no symbolic link). A disk with a mounted volume is refused for writing, and
// for reading unless the options allow reading mounted disks; the mount tables say where, and an
// exclusive open (O_EXCL, which the kernel refuses while any volume of the disk is mounted in any
// namespace or the disk is held by another device or program) makes sure: the descriptor handed
// out is that exclusive one, so nothing can be mounted from the disk while it is open, except for
// reads that may read mounted disks, which open it shared. A busy disk is refused as in use. A
// writable open of a disk the system reports read-only is refused as write-protected.
// The node is opened with O_NOFOLLOW and O_CLOEXEC, and the descriptor is the node the checks
// were made on: a node swapped between check and open is refused. Texts:
//   "Refused: " + path + ": " + reason
//   "open(" + path + ") failed: " + strerror + " (errno " + n + ")"
OpenOutcome openWholeDisk(const std::string& path, bool writable, const PolicyOptions& options);

} // namespace DiskHelperKit
