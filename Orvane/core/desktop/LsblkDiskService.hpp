#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Orvane/core/desktop/DiskService.hpp"

namespace Orvane {

// The disk list from one run of `lsblk --json --bytes` (found on PATH). How its columns become
// a Disk:
// - id: NAME; sizeBytes: SIZE; isRemovable: RM; isEjectable: HOTPLUG;
// - isInternal: neither HOTPLUG nor TRAN "usb" or "mmc"; isExternal: not internal, or
//   removable, or ejectable; protocolName: TRAN, else "Unknown";
// - model: MODEL, else "Unknown"; name: MODEL, else LABEL, else the model;
// - majMin, serial, wwn: MAJ:MIN, SERIAL, WWN;
// - virtual disks (TYPE "loop" or "rom", NAME beginning "zram" or "ram", which lsblk reports as
//   TYPE "disk") are left out; loop devices are listed, as removable cards named after their
//   backing file and with its path as their serial, when admitted (ORVANE_ADMIT_LOOP_DEVICES=1,
//   for tests);
// - a partition scheme is a PTTYPE or partitions listed as children; a card slot is TRAN "mmc"
//   or a NAME beginning "mmcblk";
// - kept: removable, else ejectable, else external or with a partition scheme or in a card slot.
class LsblkDiskService : public DiskService {
public:
    static constexpr size_t outputCap = 50 * 1024 * 1024;

    explicit LsblkDiskService(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    LsblkDiskService(std::chrono::milliseconds timeout, bool admitLoopDevices);

    std::vector<Disk> listDisks() override;

    // The arguments lsblk runs with.
    static std::vector<std::string> arguments();
    // Reads lsblk's JSON; anything but the expected shape and types is a DiskListError.
    static std::vector<Disk> parse(std::span<const uint8_t> output, bool admitLoopDevices = false);

private:
    std::chrono::milliseconds timeout_;
    bool admitLoopDevices_;
};

} // namespace Orvane
