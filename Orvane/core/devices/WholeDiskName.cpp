/*
 * Goes from a file to the device number of its filesystem, from there to the whole disk containing
 * that device, and then to the disk's kernel name.
 */
#include "Orvane/core/devices/WholeDiskName.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "diskkit/device/MountTable.hpp"

namespace Orvane {

std::optional<std::string> wholeDiskName(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return std::nullopt;
    dev_t device = st.st_dev;
    if (major(device) == 0) {
        // btrfs and the like report an anonymous number; their mount names the device node.
        try {
            // The first mount with the same anonymous number and a block device as its source
            // decides. A file on 0:45 mounted from /dev/sdb1 (8:17) goes on as 8:17.
            for (const auto& mount : DiskKit::readMountTable()) {
                struct stat source {};
                if (mount.device == device && mount.source.starts_with("/dev/") &&
                    ::stat(mount.source.c_str(), &source) == 0 && S_ISBLK(source.st_mode)) {
                    device = source.st_rdev;
                    break;
                }
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
        // Still anonymous means that no block device was found behind the mount.
        if (major(device) == 0)
            return std::nullopt;
    }
    const auto disk = DiskHelperKit::wholeDiskContaining(device);
    return disk ? DiskHelperKit::blockDeviceName(*disk) : std::nullopt;
}

} // namespace Orvane
