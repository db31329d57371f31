#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"

namespace DiskKit {

// The first block of a device as the slice look-ups and the table walk read it: the device's
// first block, and at least 512 bytes, since the MBR signature sits at bytes 510-511. A failed
// read is thrown.
Bytes readFirstSector(BlockDevice& device);

// Where the Rigid Disk Block area starts: block 0 of a pure RDB image, or the start of the
// first MBR entry of type 0x76 on a card. An explicit start wins without reading anything. Only
// a failed read of the first block is an error.
int64_t resolveRDBSliceLBA(BlockDevice& device, std::optional<int64_t> explicitStart = std::nullopt);

// Every 0x76 slice of the MBR, in table order; [0] when there is none.
std::vector<int64_t> rdbSliceLBAs(BlockDevice& device);

} // namespace DiskKit
