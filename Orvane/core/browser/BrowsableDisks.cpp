/*
 * Narrows the list of external disks to those that hold no system volume. Each disk's number is
 * parsed from text, resolved to its whole disk, and the mount points of that disk are compared
 * with the system ones. Every doubt on the way counts as a system disk.
 */
#include "Orvane/core/browser/BrowsableDisks.hpp"

#include <sys/sysmacros.h>

#include <charconv>
#include <optional>
#include <string>

#include "Orvane/core/devices/DeviceAccess.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"
#include "diskkit/device/MountTable.hpp"

namespace Orvane {

namespace {

// Splits at the first colon: "8:16" gives major 8 and minor 16. A missing colon or a part that
// does not start with a number gives no value, which holdsSystemVolume answers with true.
std::optional<dev_t> deviceNumber(const std::string& majMin) {
    const auto colon = majMin.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    unsigned major = 0;
    unsigned minor = 0;
    const char* begin = majMin.data();
    const char* end = begin + majMin.size();
    if (std::from_chars(begin, begin + colon, major).ec != std::errc() ||
        std::from_chars(begin + colon + 1, end, minor).ec != std::errc())
        return std::nullopt;
    return makedev(major, minor);
}

bool holdsSystemVolume(const Disk& disk) {
    const auto number = deviceNumber(disk.majMin);
    if (!number)
        return true;
    try {
        const auto whole = DiskHelperKit::describeWholeDisk(*number);
        if (!whole)
            return true;
        for (const std::string& point : DiskHelperKit::mountPointsOf(*whole))
            if (DiskKit::isSystemMountPoint(point))
                return true;
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

} // namespace

std::vector<Disk> browsableDisks(DiskService& service) {
    std::vector<Disk> disks = DeviceAccess::listExternalDisks(service);
    std::erase_if(disks, holdsSystemVolume);
    return disks;
}

} // namespace Orvane
