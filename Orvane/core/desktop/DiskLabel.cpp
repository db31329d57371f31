/*
 * Joins bus, place and size into one line; with neither place flag set a disk still reads
 * "Internal", as in "USB · Internal · 32 GB".
 */
#include "Orvane/core/desktop/DiskLabel.hpp"

#include "diskkit/formats/ByteCountText.hpp"

namespace Orvane {

std::string displayLabel(const Disk& disk) {
    const std::string bus = disk.protocolName.empty() ? "Unknown" : disk.protocolName;
    const char* place = disk.isInternal ? "Internal" : disk.isExternal ? "External" : "Internal";
    return bus + " · " + place + " · " + DiskKit::byteCountText(disk.sizeBytes);
}

} // namespace Orvane
