#pragma once

#include <cstdint>
#include <string>

namespace Orvane {

// One whole disk of the computer as the disk list shows it.
struct Disk {
    std::string id; // the kernel's device name, e.g. "sdb" or "mmcblk0"
    std::string name;
    int64_t sizeBytes = 0;
    bool isExternal = false;
    std::string model;
    std::string protocolName;
    bool isRemovable = false;
    bool isEjectable = false;
    bool isInternal = true;
    // What identifies the disk beyond its name, which the kernel may give to the next disk plugged
    // in: its device number ("8:16"), serial number and world-wide name (empty when it has none).
    std::string majMin;
    std::string serial;
    std::string wwn;

    bool operator==(const Disk&) const = default;
};

} // namespace Orvane
