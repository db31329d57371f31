#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

class PFS3RootBlock;
struct PartitionBlock;
struct RigidDiskBlock;

struct PFS3FormatSpec {
    std::string volumeName;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// Makes an empty PFS3 volume in a partition given by its cylinder geometry.
class PFS3Formatter {
public:
    static constexpr uint32_t maxSectors = 213021952;        // 104 bitmap index blocks
    static constexpr uint32_t supermodeThreshold = 10241440; // 5 bitmap index blocks

    static void format(const BlockDevicePtr& device, int64_t sliceStartLBA, uint32_t blocksPerTrack,
                       uint32_t surfaces, uint32_t lowCyl, uint32_t highCyl, uint32_t numBuffers,
                       const PFS3FormatSpec& spec);
    // The same for a Rigid Disk Block partition: its cylinders, surfaces, blocks per track and
    // buffer count. The Rigid Disk Block itself is not needed.
    static void format(const BlockDevicePtr& device, int64_t sliceStartLBA, const PartitionBlock& partition,
                       const RigidDiskBlock& rdb, const PFS3FormatSpec& spec);

    // Reserved blocks for a partition of `sectors` sectors (a multiple of 32).
    static uint32_t reservedBlockCount(uint64_t sectors);
    // Reserved blocks of the root cluster: the root block and the whole reserved-area bitmap.
    static uint32_t rootClusterBlocks(uint32_t numreserved);
    // Fills the reserved-area bitmap, root cluster size, extension place and reservedFree.
    static void buildReservedBitmap(PFS3RootBlock& root, uint32_t numreserved);
};

} // namespace DiskKit
