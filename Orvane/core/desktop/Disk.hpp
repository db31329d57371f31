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
    // The kernel's sequence number of the disk when it was listed, new at every media change and
    // attachment: a card reader reports its own serial for any card, so only this tells a card
    // from another of the same size put in its place. 0 when the kernel does not say.
    uint64_t diskSeq = 0;

    bool operator==(const Disk&) const = default;
};

} // namespace Orvane
