#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace DiskKit {

// The kernel's mount and swap tables, the one reader of them for every program here: the disk
// helper, diskwright and the application ask it which disk is mounted where.

// One line of the kernel's mount table (/proc/self/mountinfo).
struct MountEntry {
    dev_t device = 0;       // MAJ:MIN as the kernel reports it (anonymous for btrfs and the like)
    std::string mountPoint; // escapes such as "\040" decoded
    std::string fsType;
    std::string source; // "/dev/sdb1", or whatever a virtual filesystem names
};

// Parses the mountinfo format ("ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE
// SOURCE SUPER-OPTIONS"), with its octal escapes decoded; malformed lines are skipped.
std::vector<MountEntry> parseMountTable(std::string_view text);
// The calling process's mount table; throws std::runtime_error when it cannot be read, so that a
// caller deciding whether a disk is free never takes "unreadable" for "nothing mounted".
std::vector<MountEntry> readMountTable();
// This process's mount table and, where it can be read, the system's (PID 1's): a disk mounted
// where a sandbox hides it from this process (ProtectHome=, PrivateTmp=) is mounted all the same.
// Throws std::runtime_error when this process's own table cannot be read.
std::vector<MountEntry> readSystemMountTables();

// Whether the mount comes from one of `devices`: by its MAJ:MIN, or by the device node its source
// names (btrfs reports an anonymous MAJ:MIN instead of its disk's).
bool mountUses(const MountEntry& mount, std::span<const dev_t> devices);

// Whether active swap lies on one of `devices`: a swap partition by its node, a swap file by the
// device of the filesystem holding it. Throws std::runtime_error when /proc/swaps cannot be read.
bool swapUses(std::span<const dev_t> devices);

// "/", and "/boot", "/usr", "/var", "/home" with everything below them.
bool isSystemMountPoint(std::string_view mountPoint);

// Decodes the octal escapes ("\040" for a space) of the kernel's mount and swap tables.
std::string decodeMountEscapes(std::string_view text);

} // namespace DiskKit
