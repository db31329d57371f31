#include "diskhelper/kit/WholeDiskPolicy.hpp"

#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "diskkit/device/MountTable.hpp"

namespace DiskHelperKit {

namespace fs = std::filesystem;

namespace {

fs::path sysfsPathOf(dev_t number) {
    return fs::path("/sys/dev/block") / (std::to_string(major(number)) + ":" + std::to_string(minor(number)));
}

std::optional<std::string> firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

std::optional<int64_t> numberIn(const fs::path& file) {
    const auto line = firstLine(file);
    if (!line)
        return std::nullopt;
    try {
        size_t used = 0;
        const long long value = std::stoll(*line, &used);
        return used == line->size() ? std::optional<int64_t>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<dev_t> deviceNumberIn(const fs::path& file) {
    const auto line = firstLine(file);
    if (!line)
        return std::nullopt;
    unsigned majorNumber = 0, minorNumber = 0;
    char extra = 0;
    if (std::sscanf(line->c_str(), "%u:%u%c", &majorNumber, &minorNumber, &extra) != 2)
        return std::nullopt;
    return makedev(majorNumber, minorNumber);
}

// The device's folder in /sys/devices, links resolved; empty when there is none.
fs::path deviceFolder(dev_t number) {
    std::error_code ec;
    const fs::path folder = fs::canonical(sysfsPathOf(number), ec);
    return ec ? fs::path() : folder;
}

void addHolders(const fs::path& folder, std::vector<std::string>& holders) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder / "holders", ec))
        holders.push_back(entry.path().filename().string());
}

std::string kindRefusal(const std::string& name, DeviceKind kind) {
    switch (kind) {
    case DeviceKind::scsiDisk:
    case DeviceKind::cardSlot:
        return {};
    case DeviceKind::loop:
        return name + " is a loop device, not a disk";
    case DeviceKind::deviceMapper:
        return name + " is a device-mapper volume, not a disk";
    case DeviceKind::softwareRaid:
        return name + " is a software RAID array, not a disk";
    case DeviceKind::compressedRam:
        return name + " is a compressed RAM disk";
    case DeviceKind::ramDisk:
        return name + " is a RAM disk";
    case DeviceKind::optical:
        return name + " is an optical drive";
    case DeviceKind::other:
        break;
    }
    return name + " is not a card or an external disk: only disks in card slots and USB, external or "
                  "removable disks are opened";
}

// The text of a sysfs attribute, without its line end; empty when there is none.
std::string attributeText(const fs::path& file) {
    return firstLine(file).value_or("");
}

} // namespace

std::vector<dev_t> WholeDisk::allNumbers() const {
    std::vector<dev_t> numbers{number};
    numbers.insert(numbers.end(), partitions.begin(), partitions.end());
    return numbers;
}

DeviceKind kindOfName(std::string_view name) {
    static const std::regex scsi("sd[a-z]+"), slot("mmcblk[0-9]+"), loop("loop[0-9]+"), mapper("dm-[0-9]+"),
        raid("md[0-9]+|md_d[0-9]+"), zram("zram[0-9]+"), ram("ram[0-9]+"), optical("sr[0-9]+");
    const std::string text(name);
    if (std::regex_match(text, scsi))
        return DeviceKind::scsiDisk;
    if (std::regex_match(text, slot))
        return DeviceKind::cardSlot;
    if (std::regex_match(text, loop))
        return DeviceKind::loop;
    if (std::regex_match(text, mapper))
        return DeviceKind::deviceMapper;
    if (std::regex_match(text, raid))
        return DeviceKind::softwareRaid;
    if (std::regex_match(text, zram))
        return DeviceKind::compressedRam;
    if (std::regex_match(text, ram))
        return DeviceKind::ramDisk;
    if (std::regex_match(text, optical))
        return DeviceKind::optical;
    return DeviceKind::other;
}

// As lsblk reads them: RM is the disk's own flag; HOTPLUG also holds when a device on the way to
// the disk (a USB port) says "removable", the nearest one saying "removable" or "fixed" deciding;
// TRAN is "usb" for a SCSI disk with a USB device on its way and "mmc" for a card slot.
DiskAttachment attachmentOf(const fs::path& deviceFolder) {
    DiskAttachment attachment;
    attachment.removable = attributeText(deviceFolder / "removable") == "1";
    attachment.hotplug = attachment.removable;
    const std::string name = deviceFolder.filename().string();
    bool decided = attachment.hotplug;
    for (fs::path folder = deviceFolder.parent_path();
         folder.has_relative_path() && folder.filename() != "devices"; folder = folder.parent_path()) {
        const std::string port = attributeText(folder / "removable");
        if (!decided && (port == "removable" || port == "fixed")) {
            attachment.hotplug = port == "removable";
            decided = true;
        }
        if (kindOfName(name) == DeviceKind::scsiDisk && folder.filename().string().starts_with("usb"))
            attachment.transport = "usb";
    }
    if (kindOfName(name) == DeviceKind::cardSlot)
        attachment.transport = "mmc";
    return attachment;
}

std::optional<std::string> notACardRefusal(const fs::path& deviceFolder, const PolicyOptions& options) {
    const std::string name = deviceFolder.filename().string();
    // Kinds are allowed, never denied: what the list does not name is refused.
    const DeviceKind kind = kindOfName(name);
    if (kind == DeviceKind::loop)
        return options.admitLoopDevices ? std::nullopt : std::optional(kindRefusal(name, kind));
    if (kind != DeviceKind::scsiDisk && kind != DeviceKind::cardSlot)
        return kindRefusal(name, kind);
    const DiskAttachment attachment = attachmentOf(deviceFolder);
    if (kind == DeviceKind::cardSlot) {
        // The kernel reports every card slot as fixed, and a soldered eMMC sits in one too: the
        // card's own type tells them apart, and only an eMMC has boot areas beside it.
        const std::string type = attributeText(deviceFolder / "device" / "type");
        std::error_code ec;
        const fs::path siblings = deviceFolder.parent_path();
        if (type == "MMC" || fs::exists(siblings / (name + "boot0"), ec) ||
            fs::exists(siblings / (name + "boot1"), ec))
            return name + " is a built-in eMMC, not a card: only disks in card slots and USB, external or "
                          "removable disks are opened";
        if (type == "SD" || attachment.removable || attachment.hotplug)
            return std::nullopt;
        return name + " is not an SD card (the slot reports " +
               (type.empty() ? "no type" : "\"" + type + "\"") +
               ") and not removable: only disks in card slots and USB, external or removable disks are "
               "opened";
    }
    if (!attachment.isExternalOrRemovable())
        return name + " is an internal disk: only disks in card slots and USB, external or removable "
                      "disks are opened";
    return std::nullopt;
}

std::optional<uint64_t> diskSequence(dev_t number) {
    const auto value = numberIn(sysfsPathOf(number) / "diskseq");
    return value && *value > 0 ? std::optional<uint64_t>(static_cast<uint64_t>(*value)) : std::nullopt;
}

std::optional<std::string> blockDeviceName(dev_t number) {
    const fs::path folder = deviceFolder(number);
    if (folder.empty())
        return std::nullopt;
    return folder.filename().string();
}

bool isPartition(dev_t number) {
    const fs::path folder = deviceFolder(number);
    std::error_code ec;
    return !folder.empty() && fs::exists(folder / "partition", ec);
}

std::optional<dev_t> wholeDiskContaining(dev_t number) {
    const fs::path folder = deviceFolder(number);
    std::error_code ec;
    if (folder.empty())
        return std::nullopt;
    if (!fs::exists(folder / "partition", ec))
        return number;
    return deviceNumberIn(folder.parent_path() / "dev");
}

std::optional<WholeDisk> describeWholeDisk(dev_t number) {
    const fs::path folder = deviceFolder(number);
    std::error_code ec;
    if (folder.empty() || fs::exists(folder / "partition", ec))
        return std::nullopt;
    WholeDisk disk;
    disk.name = folder.filename().string();
    disk.number = number;
    disk.sizeBytes = numberIn(folder / "size").value_or(0) * 512; // sysfs counts 512-byte units
    disk.logicalSectorSize = numberIn(folder / "queue" / "logical_block_size").value_or(0);
    addHolders(folder, disk.holders);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!fs::exists(entry.path() / "partition", ec))
            continue;
        if (const auto partition = deviceNumberIn(entry.path() / "dev"))
            disk.partitions.push_back(*partition);
        addHolders(entry.path(), disk.holders);
    }
    std::sort(disk.partitions.begin(), disk.partitions.end());
    std::sort(disk.holders.begin(), disk.holders.end());
    return disk;
}

std::vector<std::string> mountPointsOf(const WholeDisk& disk) {
    const auto numbers = disk.allNumbers();
    std::vector<std::string> points;
    for (const auto& mount : DiskKit::readSystemMountTables())
        if (DiskKit::mountUses(mount, numbers) &&
            std::find(points.begin(), points.end(), mount.mountPoint) == points.end())
            points.push_back(mount.mountPoint);
    return points;
}

std::optional<std::string> wholeDiskRefusal(dev_t number, const PolicyOptions& options) {
    const auto name = blockDeviceName(number);
    if (!name)
        return "the kernel has no block device " + std::to_string(major(number)) + ":" +
               std::to_string(minor(number));
    if (isPartition(number))
        return *name + " is a partition, not a whole disk";
    const auto disk = describeWholeDisk(number);
    if (!disk)
        return *name + " disappeared while it was checked";
    // The system's own disks first: whatever else they are, that is what matters.
    try {
        for (const auto& point : mountPointsOf(*disk))
            if (DiskKit::isSystemMountPoint(point))
                return *name + " holds a system volume (mounted at " + point + ")";
        if (DiskKit::swapUses(disk->allNumbers()))
            return *name + " holds active swap space";
    } catch (const std::exception& error) {
        return std::string("cannot tell whether ") + *name + " is in use: " + error.what();
    }
    if (!disk->holders.empty())
        return *name + " is in use by " + disk->holders.front() +
               " (a volume group, RAID or encrypted volume)";
    if (const auto reason = notACardRefusal(deviceFolder(number), options))
        return reason;
    if (disk->logicalSectorSize != 512)
        return *name + " has " + std::to_string(disk->logicalSectorSize) +
               "-byte sectors; only disks with 512-byte sectors are supported";
    return std::nullopt;
}

} // namespace DiskHelperKit
