#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiskHelperKit {

struct PolicyOptions {
    // Loop devices count as cards. For tests, which use them as cards; never in production.
    bool admitLoopDevices = false;
};

// A whole disk as the kernel describes it in /sys.
struct WholeDisk {
    std::string name; // kernel name, "sdb"
    dev_t number = 0;
    int64_t sizeBytes = 0;
    int64_t logicalSectorSize = 0;
    std::vector<dev_t> partitions;
    // Devices built on the disk or one of its partitions (device-mapper, RAID): "dm-0".
    std::vector<std::string> holders;

    // The disk's own number, then its partitions'.
    std::vector<dev_t> allNumbers() const;
};

// What kind of block device a kernel name belongs to.
enum class DeviceKind { disk, loop, deviceMapper, softwareRaid, compressedRam, ramDisk, optical };
DeviceKind kindOfName(std::string_view name);

// The kernel name of a block device ("sdb", "sdb1"); none when the kernel has no such device.
std::optional<std::string> blockDeviceName(dev_t number);
// Whether the block device is a partition of a disk.
bool isPartition(dev_t number);
// The whole disk a block device belongs to: itself, or the disk of a partition; none when the
// kernel has no such device.
std::optional<dev_t> wholeDiskContaining(dev_t number);
// The whole disk with this number; none when it is a partition or no block device.
std::optional<WholeDisk> describeWholeDisk(dev_t number);

// The mount points of the disk's volumes (the disk itself and its partitions).
std::vector<std::string> mountPointsOf(const WholeDisk& disk);

// Why a block device must not be opened as a card, for reading or writing: it is no block device
// the kernel knows, a partition, a virtual device (loop unless admitted, device-mapper, RAID,
// zram, RAM disk) or an optical drive, has sectors other than 512 bytes, or it or a partition
// holds a system volume, active swap or another device. None when it may be opened.
std::optional<std::string> wholeDiskRefusal(dev_t number, const PolicyOptions& options);

} // namespace DiskHelperKit
