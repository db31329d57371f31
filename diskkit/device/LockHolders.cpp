/*
 * Scans /proc/locks line by line for the first granted lock on the given device and inode and
 * returns its process number; lines that do not parse are passed over.
 */
#include "diskkit/device/LockHolders.hpp"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace DiskKit {

std::optional<pid_t> lockHolder(dev_t device, ino_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:131077 0 EOF"; waiting requests carry "->" after the
    // number and hold nothing.
    std::ifstream table("/proc/locks");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind) || kind == "->")
            continue;
        if (!(fields >> mode >> access >> pid >> file))
            continue;
        unsigned major = 0, minor = 0;
        unsigned long long node = 0;
        // Device numbers are hexadecimal and the inode decimal: "08:11:131077" is major 8, minor
        // 17, inode 131077.
        if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &node) != 3)
            continue;
        if (::makedev(major, minor) == device && node == static_cast<unsigned long long>(inode))
            return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

} // namespace DiskKit
