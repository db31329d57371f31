#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/DiskGeometry.hpp"
#include "diskkit/partitions/FileSystemHeaderBlock.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"

namespace DiskKit {

struct RigidDiskBlockFlags {
    uint32_t rawValue = 0;
    static constexpr uint32_t last = 1;    // no drive follows
    static constexpr uint32_t lastLun = 2; // no logical unit follows
    static constexpr uint32_t lastId = 4;  // no target id follows
};

// The "RDSK" root block of an Amiga hard disk (or of the Amiga slice of a card), with the
// partition and filesystem-header chains it links. Block numbers count 512-byte blocks from
// the start of the slice.
struct RigidDiskBlock {
    static constexpr uint32_t identifier = 0x5244534B; // "RDSK"
    static constexpr uint32_t searchLimit = 16;
    static constexpr uint32_t noBlock = 0xFFFFFFFF;
    // Chain limits: a chain that runs longer than this is corrupt.
    static constexpr size_t maxPartitionBlocks = 256;
    static constexpr size_t maxFileSystemHeaders = 256;

    uint32_t cylinders = 0;
    uint32_t sectors = 0;
    uint32_t heads = 0;
    uint32_t interleave = 0;
    uint32_t rdbBlockLo = 0;
    uint32_t rdbBlockHi = 0;
    uint32_t loCylinder = 0;
    uint32_t hiCylinder = 0;
    uint32_t partitionList = noBlock;
    uint32_t fileSysHdrList = noBlock;
    uint32_t badBlockList = noBlock;
    uint32_t flags = 0;
    uint32_t hostId = 0;
    std::string diskVendor;
    std::string diskProduct;
    std::string diskRevision;
    uint32_t blockSize = 0;
    std::vector<PartitionBlock> partitionBlocks;
    std::vector<FileSystemHeaderBlock> fileSystemHeaders;

    // A fresh record for a kit-built disk: RDB area in the first two cylinders, partitions from
    // cylinder 2, no lists, flags 7, host id 7.
    static RigidDiskBlock make(const DiskGeometry& geometry, const std::string& vendor,
                               const std::string& product, const std::string& revision);

    // Parses an RDSK block (length, identifier, checksum); both lists start empty.
    static RigidDiskBlock parse(ByteView data);
    Bytes serialize(uint32_t partitionListLBA, uint32_t fileSysHdrListLBA, uint32_t highRDSKBlock) const;

    // Finds the RDSK block in the first 16 blocks of the slice and follows its partition and
    // filesystem-header chains. A chain ends at its end marker, at a block that cannot be read,
    // at its length limit, or at the first block it has already visited (a looping chain).
    static RigidDiskBlock scan(BlockDevice& device, int64_t sliceStartLBA);

    // Partition blocks that still lie in the RDB area but are no longer linked (for example a
    // partition removed by unlinking its block), in block order. Never throws.
    std::vector<PartitionBlock> unlinkedPartitions(BlockDevice& device, int64_t sliceStartLBA) const;

    uint32_t blocksPerCylinder() const { return sectors * heads; }
    // Cylinder offset within the slice; throws partitionOffsetOverflow beyond 64 bits.
    int64_t byteOffset(uint32_t cylinder) const;

    // The first linked partition whose drive name is exactly `name` (case and all).
    const PartitionBlock* findPartition(std::string_view name) const;
};

// Byte offset of block `block` of the slice starting at `sliceStartLBA`, in device blocks of
// `blockSize` bytes; nothing when it cannot be represented.
std::optional<int64_t> sliceBlockOffset(int64_t sliceStartLBA, uint64_t block, int64_t blockSize);

} // namespace DiskKit
