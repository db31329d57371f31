#pragma once

#include <cstdint>

namespace DiskKit {

// Cylinder/head/sector geometry of an Amiga disk. Every disk the kit builds uses 16 heads,
// 63 sectors and 512-byte blocks: one cylinder is 1008 blocks (516,096 bytes), and the first
// two cylinders are the Rigid Disk Block area.
struct DiskGeometry {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;
    uint32_t blockSize = 0;

    static constexpr uint32_t standardHeads = 16;
    static constexpr uint32_t standardSectors = 63;
    static constexpr uint32_t standardBlockSize = 512;
    static constexpr uint32_t rdbReservedCylinders = 2;

    // Whole cylinders that fit in sizeBytes; blocks past the last whole cylinder stay unused.
    // Throws invalidGeometry for zero values, fewer than 3 cylinders, a cylinder count past 32
    // bits, or heads x sectors of 2^31 or more (the RDB area bound would not fit in 32 bits).
    static DiskGeometry fromSize(int64_t sizeBytes, uint32_t blockSize, uint32_t heads, uint32_t sectors);

    uint32_t hiCylinder() const { return cylinders - 1; }
    uint32_t loCylinder() const { return rdbReservedCylinders; }
    uint32_t blocksPerCylinder() const;
    uint64_t totalBlocks() const;
    int64_t totalBytes() const;
    uint32_t rdbBlockHi() const;

    bool operator==(const DiskGeometry&) const = default;
};

} // namespace DiskKit
