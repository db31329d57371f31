#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FleetKit {

// A disk unit of the Amiga, as its agent reports it (DEVICES): an exec device and unit, the
// flags to open it with, and its size in sectors.
struct AmigaDiskUnit {
    std::string device; // "scsi.device"
    uint32_t unit = 0;
    uint32_t flags = 0;
    int64_t sectorSize = 0;
    int64_t totalSectors = 0;

    // "device:unit", unique within one machine.
    std::string id() const { return device + ":" + std::to_string(unit); }
    bool operator==(const AmigaDiskUnit&) const = default;
};

// A partition mounted on the Amiga, from its DosEnvec: where it lies (cylinders of surfaces ×
// blocksPerTrack blocks of blockBytes) on which unit.
struct AmigaDiskPartition {
    std::string name; // "DH0"
    std::string device;
    uint32_t unit = 0;
    uint32_t flags = 0;
    int64_t blockBytes = 0;
    int64_t surfaces = 0;
    int64_t blocksPerTrack = 0;
    int64_t lowCyl = 0;
    int64_t highCyl = 0;
    uint32_t dosType = 0;
    int64_t bootPri = 0;

    bool operator==(const AmigaDiskPartition&) const = default;
};

struct AmigaDevices {
    std::vector<AmigaDiskUnit> units;
    std::vector<AmigaDiskPartition> partitions;
};

// The DEVICES reply (grammar in AgentProtocol.hpp). A UNIT or PART line with the wrong number of
// fields, or a number that does not fit its field, fails the whole reply with
// AmigaWireError::unreachable ("bad DEVICES reply, line N: ..."): a disk read on a misread
// geometry would copy the wrong blocks. Lines of other kinds are skipped.
AmigaDevices parseDevices(std::string_view text);

} // namespace FleetKit
