#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSPartition.hpp"
#include "diskkit/volume/AmigaVolumeTypes.hpp"

namespace DiskKit {

// Where the blocks of an FFS/OFS volume lie; numbers count filesystem blocks from the
// partition's first block.
struct FFSLayout {
    int64_t totalFSBlocks = 0;
    int64_t rootBlockFSBlock = 0;
    std::vector<int64_t> bitmapBlockFSBlocks;
    std::vector<int64_t> bitmapExtFSBlocks;
    int64_t reserved = 0;
    int64_t fsBlockSize = 0;
    int64_t bitsPerBitmapBlock = 0;

    // Root position used by AmigaDOS: the middle of the blocks after the boot blocks.
    static int64_t amigaDosRootBlock(int64_t reserved, int64_t totalFSBlocks) {
        return (reserved + totalFSBlocks - 1) / 2;
    }
};

struct FFSFormatSpec {
    std::string volumeName;
    AmigaTimePoint creationDate;
};

// Days, minutes and ticks of a point in time, cut to the whole second.
AmigaDate ffsDateStamp(AmigaTimePoint time);

struct FFSFormatter {
    // Pure arithmetic. Throws invalidSectorsPerBlock or invalidGeometry for partitions that
    // cannot hold a volume.
    static FFSLayout layout(const FFSPartition& partition);

    // Writes boot block, bitmap blocks, bitmap extension blocks and root block, then syncs.
    static void format(BlockDevice& device, int64_t sliceStartLBA, const FFSPartition& partition,
                       const FFSFormatSpec& spec);

    // Byte offset of block 0 of the partition on the device.
    static int64_t partitionStartByte(const FFSPartition& partition, int64_t sliceStartLBA);
};

} // namespace DiskKit
