#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit {

// Walks over the raw blocks of a Rigid Disk Block area, shared by filesystem registration and
// re-partitioning. Every walk tolerates damage: a read failure, a short block, a block of the
// wrong kind, an end marker (0 or 0xFFFFFFFF), a link to itself, a block already visited or
// the walk's length limit ends it quietly.
namespace RdbAreaWalk {

struct RawBlock {
    uint32_t block = 0;
    Bytes data;
};

// The chains are followed as far as RigidDiskBlock::scan reads them: a registration that stopped
// short of the scan would link its new header into the middle of the chain, cutting off the
// headers past its limit, and place its blocks over theirs.
inline constexpr size_t maxHeaders = RigidDiskBlock::maxFileSystemHeaders;
// Registration accepts code chains up to the end of the RDB area, so the walk must follow
// chains that long: a cap below that would let re-partitioning write over filesystem code.
// Visited blocks are remembered, so only a loop-free chain gets this far.
inline constexpr size_t maxSegmentsPerHeader = 65536;
inline constexpr size_t maxPartitions = RigidDiskBlock::maxPartitionBlocks;
// Blocks of the RDB area examined for stray partition blocks.
inline constexpr uint32_t maxAreaBlocks = 16384;

// One block of the slice, or nothing when it cannot be read or addressed.
std::optional<Bytes> readBlock(BlockDevice& device, int64_t sliceStartLBA, uint32_t block);

// FSHD blocks in chain order.
std::vector<RawBlock> headers(BlockDevice& device, int64_t sliceStartLBA, uint32_t fileSysHdrList);

// Blocks of the partition chain.
std::set<uint32_t> partitionBlocks(BlockDevice& device, int64_t sliceStartLBA, uint32_t partitionList);

// Blocks of the filesystem-header chain and of the LSEG chains hanging from it.
std::set<uint32_t> headerAndCodeBlocks(BlockDevice& device, int64_t sliceStartLBA, uint32_t fileSysHdrList);

// Blocks from rdbBlockLo to rdbBlockHi (at most maxAreaBlocks of them) that hold a partition
// block with a valid checksum, linked or not.
std::set<uint32_t> storedPartitionBlocks(BlockDevice& device, int64_t sliceStartLBA, uint32_t rdbBlockLo,
                                         uint32_t rdbBlockHi);

} // namespace RdbAreaWalk
} // namespace DiskKit
