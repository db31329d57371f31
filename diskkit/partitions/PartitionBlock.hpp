#pragma once

#include <cstdint>
#include <string>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/partitions/DiskGeometry.hpp"

namespace DiskKit {

struct RigidDiskBlock;

// Byte range of a partition on its device: [start, end).
struct PartitionByteRange {
    int64_t start = 0;
    int64_t end = 0;
    int64_t size() const { return end - start; }
    bool operator==(const PartitionByteRange&) const = default;
};

// A "PART" block of the Rigid Disk Block area: one partition and its DOS environment vector.
struct PartitionBlock {
    static constexpr uint32_t identifier = 0x50415254; // "PART"
    static constexpr uint32_t maxSectorsPerFSBlock = 0x7FFFFF;

    uint32_t hostId = 7;
    uint32_t nextPartitionBlock = 0xFFFFFFFF;
    uint32_t flags = 0;
    std::string driveName;
    // DOS environment vector.
    uint32_t sizeOfVector = 16;
    uint32_t sizeBlock = 128; // longs per device block; 0 is read as 128 by the derived values
    uint32_t secOrg = 0;
    uint32_t surfaces = 0;
    uint32_t sectors = 1; // device blocks per filesystem block
    uint32_t blocksPerTrack = 0;
    uint32_t reserved = 2;
    uint32_t preAlloc = 0;
    uint32_t interleave = 0;
    uint32_t lowCyl = 0;
    uint32_t highCyl = 0;
    uint32_t numBuffer = 30;
    uint32_t bufMemType = 0;
    uint32_t maxTransfer = 0;
    uint32_t mask = 0;
    int32_t bootPriority = 0;
    uint32_t dosType = 0;
    // Not stored on disk.
    uint32_t blockSize = 512;
    uint32_t fileSystemBlockSize = 512;

    // A fresh partition on a kit-built disk: 16 environment entries, 128-long blocks, surfaces
    // and blocks per track from the geometry, 2 reserved blocks, 30 buffers.
    static PartitionBlock make(const std::string& name, uint32_t dosType, uint32_t lowCyl, uint32_t highCyl,
                               const DiskGeometry& geometry, bool isBootable, int32_t bootPriority,
                               uint32_t sectorsPerFSBlock, uint32_t maxTransfer, uint32_t mask, bool noMount);

    // Parses a PART block; `lba` (its number within the slice) only goes into errors. The
    // identifier is not checked, the checksum is. Sizes whose products cannot be represented
    // (sizeBlock above 0x3FFFFFFF, a filesystem block of 4 GiB or more) are refused with
    // invalidGeometry.
    static PartitionBlock parse(ByteView data, uint32_t lba);
    // The 512-byte block; `next` is written as the link, not the stored field.
    Bytes serialize(uint32_t next) const;

    bool isBootable() const { return flags & 1; }
    bool noMount() const { return flags & 2; }

    // Derived sizes, relative to the slice start. They throw partitionOffsetOverflow when the
    // stored geometry gives values beyond 64 bits.
    int64_t sectorsPerCylinder() const;
    int64_t sizeBytes() const;
    int64_t startByteOffset(const RigidDiskBlock& rdb) const;
    int64_t endByteOffset(const RigidDiskBlock& rdb) const;
    // Where the partition lies on the device: slice start plus the offsets above.
    PartitionByteRange deviceByteRange(int64_t sliceStartLBA) const;

    std::string dosTypeFormatted() const;
    std::string dosTypeHex() const;

    bool operator==(const PartitionBlock&) const = default;

private:
    int64_t startByteOffset() const;
    int64_t endByteOffset() const;
};

} // namespace DiskKit
