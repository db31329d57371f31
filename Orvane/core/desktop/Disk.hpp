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

    bool operator==(const Disk&) const = default;
};

} // namespace Orvane
