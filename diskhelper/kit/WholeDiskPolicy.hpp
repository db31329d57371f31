#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DiskHelperKit {

struct PolicyOptions {
    // Loop devices count as cards. For tests, which use them as cards; never in production.
    bool admitLoopDevices = false;
    // A disk with a mounted volume (not a system one) may be opened for reading: root's opens.
    // Anyone else gets only disks nothing is mounted from; nobody may open one for writing.
    bool mayReadMountedDisks = false;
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

// What kind of block device a kernel name belongs to. Only SCSI disks (USB drives, card readers,
// "sdb") and card slots ("mmcblk0", not its boot areas) are cards; loop devices when admitted.
enum class DeviceKind {
    scsiDisk,
    cardSlot,
    loop,
    deviceMapper,
    softwareRaid,
    compressedRam,
    ramDisk,
    optical,
    other, // NVMe, virtio, nbd, pmem, eMMC boot areas, anything the list does not name
};
DeviceKind kindOfName(std::string_view name);

// How the system says a whole disk is attached, the facts the disk list shows: the disk's own
// removable flag, hot-plugging (a port on the way to it that reports "removable"), and the
// transport ("usb" for a SCSI disk behind USB, "mmc" for a card slot, else empty).
struct DiskAttachment {
    bool removable = false;
    bool hotplug = false;
    std::string transport;

    // External or removable, as the card list counts it.
    bool isExternalOrRemovable() const {
        return removable || hotplug || transport == "usb" || transport == "mmc";
    }
};
// From the disk's folder under /sys/devices ("/sys/devices/.../block/sdb"), links resolved.
DiskAttachment attachmentOf(const std::filesystem::path& deviceFolder);

// Why the whole disk in this /sys/devices folder is no card, by its kind and attachment alone: a
// kind other than a SCSI disk or card slot (a loop device unless admitted), a SCSI disk the system
// reports neither removable nor external, a card slot holding an eMMC (its type "MMC", or boot
// areas "mmcblkNboot0/1" beside it) or anything but an SD card that is not reported removable.
// None when it is a card.
std::optional<std::string> notACardRefusal(const std::filesystem::path& deviceFolder,
                                           const PolicyOptions& options);

// The kernel's sequence number of the disk (its "diskseq" in /sys), new at every media change and
// every attachment: a card swapped for one with the same name, serial and size has another. None
// when the kernel does not number disks (before Linux 5.15) or has no such device.
std::optional<uint64_t> diskSequence(dev_t number);

// The kernel name of a block device ("sdb", "sdb1"); none when the kernel has no such device.
std::optional<std::string> blockDeviceName(dev_t number);
// Whether the block device is a partition of a disk.
bool isPartition(dev_t number);
// The whole disk a block device belongs to: itself, or the disk of a partition; none when the
// kernel has no such device.
std::optional<dev_t> wholeDiskContaining(dev_t number);
// The whole disk with this number; none when it is a partition or no block device.
std::optional<WholeDisk> describeWholeDisk(dev_t number);

// The mount points of the disk's volumes (the disk itself and its partitions), in this process's
// mount namespace and in the system's (PID 1's, where it can be read): a sandbox may hide mounts
// from its own view. Throws std::runtime_error when this process's table cannot be read.
std::vector<std::string> mountPointsOf(const WholeDisk& disk);

// Why a block device must not be opened as a card, for reading or writing: it is no block device
// the kernel knows, a partition, it or a partition holds a system volume, active swap or another
// device, it is not a card (notACardRefusal()), or it has sectors
// other than 512 bytes. None when it may be opened. Whether a mounted volume stops the open
// depends on the access and on who asks; openWholeDisk() decides that.
std::optional<std::string> wholeDiskRefusal(dev_t number, const PolicyOptions& options);

} // namespace DiskHelperKit
