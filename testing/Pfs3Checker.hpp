#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace OrvaneTesting {

// Consistency check of a PFS3 volume, read straight from the device bytes and written from
// the on-disk format alone (it shares no code with the volume): root and extension fields;
// reserved bitmap equal to the reserved blocks reachable from the root; data bitmap equal to
// the union of the file runs; free counts equal to the bitmaps; every directory entry decodes;
// anode chains and directory walks acyclic and in range; no allocated anode unreachable; every
// hard link on its object's chain of link anodes, and every chain naming the right directories.
struct Pfs3CheckReport {
    std::vector<std::string> problems;
    uint32_t directories = 0;
    uint32_t files = 0;
    uint32_t links = 0;
    uint32_t reservedInUse = 0;
    uint32_t dataInUse = 0;
    bool ok() const { return problems.empty(); }
    std::string text() const;
};

Pfs3CheckReport checkPfs3Volume(DiskKit::BlockDevice& device, int64_t baseLBA, uint32_t sectors);

} // namespace OrvaneTesting
