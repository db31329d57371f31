#pragma once

#include <cstdint>
#include <string>

namespace DiskKit {

struct PartitionBlock;

// The partition fields an FFS/OFS volume is laid out from (a Rigid Disk Block partition, or
// the one made up for an ADF image).
struct FFSPartition {
    std::string driveName;
    uint32_t dosType = 0;
    uint32_t sizeBlock = 128; // device block size in longs; 0 means 512 bytes
    uint32_t surfaces = 1;
    uint32_t blocksPerTrack = 1;
    uint32_t sectors = 1;  // device blocks per filesystem block, a power of two
    uint32_t reserved = 2; // boot blocks at the start of the partition
    uint32_t lowCyl = 0;
    uint32_t highCyl = 0;

    static FFSPartition from(const PartitionBlock& partition);

    int64_t deviceBlockBytes() const { return sizeBlock == 0 ? 512 : int64_t{sizeBlock} * 4; }
    int64_t fileSystemBlockSize() const { return deviceBlockBytes() * sectors; }
    // 512-byte sectors per cylinder.
    int64_t sectorsPerCylinder() const {
        return int64_t{surfaces} * int64_t{blocksPerTrack} * deviceBlockBytes() / 512;
    }
};

} // namespace DiskKit
