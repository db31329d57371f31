/*
 * Derives a cylinder count from a byte size and computes block and byte totals from the stored
 * fields. fromSize reports bad input by exception, while the other methods treat a result that
 * does not fit as a broken precondition.
 */
#include "diskkit/partitions/DiskGeometry.hpp"

#include <string>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

DiskGeometry DiskGeometry::fromSize(int64_t sizeBytes, uint32_t blockSize, uint32_t heads, uint32_t sectors) {
    if (blockSize == 0 || sectors == 0 || heads == 0)
        throw AmigaDiskError::invalidGeometry("heads, sectors, and blockSize must be non-zero");
    uint64_t perCylinder = uint64_t(heads) * sectors;
    if (perCylinder >= (uint64_t(1) << 31))
        throw AmigaDiskError::invalidGeometry("heads x sectors of " + std::to_string(perCylinder) +
                                              " is too large (limit 2147483647)");
    // Both divisions round down: 10,000,000 bytes are 19,531 blocks of 512, which at 1008 blocks
    // per cylinder make 19 cylinders. A negative size yields zero or less and fails the next
    // check.
    int64_t cylinders = (sizeBytes / int64_t(blockSize)) / int64_t(perCylinder);
    if (cylinders < 3)
        throw AmigaDiskError::invalidGeometry("image too small: " + std::to_string(cylinders) +
                                              " cylinder(s), minimum is 3");
    if (cylinders > int64_t(UINT32_MAX))
        throw AmigaDiskError::invalidGeometry("cylinder count overflows UInt32");
    return {uint32_t(cylinders), heads, sectors, blockSize};
}

uint32_t DiskGeometry::blocksPerCylinder() const {
    uint64_t v = uint64_t(heads) * sectors;
    DISKKIT_PRECONDITION(v <= UINT32_MAX, "blocks per cylinder overflow");
    return uint32_t(v);
}

uint64_t DiskGeometry::totalBlocks() const {
    return uint64_t(blocksPerCylinder()) * cylinders;
}

int64_t DiskGeometry::totalBytes() const {
    unsigned __int128 v = (unsigned __int128)totalBlocks() * blockSize;
    DISKKIT_PRECONDITION(v <= (unsigned __int128)INT64_MAX, "geometry byte size overflow");
    return int64_t(v);
}

// Number of the last reserved block, counting from 0: 16 x 63 x 2 - 1 = 2015. Testing v >= 1 first
// keeps v - 1 from wrapping when heads or sectors is zero.
uint32_t DiskGeometry::rdbBlockHi() const {
    uint64_t v = uint64_t(heads) * sectors * rdbReservedCylinders;
    DISKKIT_PRECONDITION(v >= 1 && v - 1 <= UINT32_MAX, "RDB area bound overflow");
    return uint32_t(v - 1);
}

} // namespace DiskKit
