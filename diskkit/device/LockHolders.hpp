#pragma once

#include <optional>
#include <sys/types.h>

namespace DiskKit {

// The process that holds a flock or POSIX lock on the file (device and inode), as the kernel's
// lock table (/proc/locks) lists it; none when no process holds one, which is how a lock file that
// another user's ended process left is told from one a running build holds, without opening it.
// The process number is 0 for a holder outside this process's view of the system.
std::optional<pid_t> lockHolder(dev_t device, ino_t inode);

} // namespace DiskKit
