// The kernel's mount table as the disk helper reads it (/proc/self/mountinfo and PID 1's) to
// decide whether a disk is in use, and as diskwright and the application read it: malformed
// lines are skipped, escapes decoded, and what is parsed is compared with a disk's numbers
// without reading past anything.

#include <sys/sysmacros.h>

#include <string_view>

#include "diskkit/device/MountTable.hpp"

using namespace DiskKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dev_t disk[] = {makedev(8, 16), makedev(8, 17), makedev(179, 0)};
    for (const auto& mount : parseMountTable(text)) {
        (void)mountUses(mount, disk);
        (void)isSystemMountPoint(mount.mountPoint);
        (void)decodeMountEscapes(mount.source);
    }
    (void)decodeMountEscapes(text);
    return 0;
}
