/*
 * Lays out and writes an empty FFS or OFS volume into a partition of a block device. The
 * partition's geometry is checked first, then turned into a layout that fixes where the bitmap,
 * its extension blocks and the root block go. Formatting follows that layout: boot block, bitmap,
 * extensions and finally the root block that points to them, then a sync. Other blocks keep their
 * old contents and are merely marked free.
 */
#include "diskkit/ffs/FFSFormatter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/ffs/FFSBootBlock.hpp"
#include "diskkit/ffs/RootBlock.hpp"

namespace DiskKit {

namespace {

// Subtracting one flips the lowest set bit and those below it: 8 & 7 is 0, while 6 & 5 leaves 4.
// Zero is ruled out separately, which also protects the later divisions by this value.
bool isPowerOfTwo(uint32_t value) {
    return value != 0 && (value & (value - 1)) == 0;
}

// The order matters: sectors is known to be non-zero before it divides, and the cylinder range is
// known to be in order before the unsigned subtraction, which would wrap otherwise.
void checkPartition(const FFSPartition& partition) {
    if (!isPowerOfTwo(partition.sectors)) {
        throw AmigaDiskError::invalidSectorsPerBlock(partition.driveName, partition.sectors);
    }
    const int64_t blockSize = partition.fileSystemBlockSize();
    if (blockSize < 512 || blockSize % 4 != 0 || blockSize > 65536) {
        throw AmigaDiskError::invalidGeometry("filesystem block size of " + std::to_string(blockSize) +
                                              " bytes is not supported");
    }
    if (partition.highCyl < partition.lowCyl) {
        throw AmigaDiskError::invalidGeometry("partition ends before it starts");
    }
    // A damaged or hostile partition block can describe more sectors than 64 bits count, which
    // would wrap to a size that looks sane: the count is taken in 128 bits first.
    using Wide = unsigned __int128;
    // Counted in 512-byte sectors whatever the device's block size: 2 surfaces of 11 blocks with
    // 512 bytes give 22, and 80 such cylinders 1760.
    const Wide sectorsPerCylinder =
        Wide{partition.surfaces} * partition.blocksPerTrack * Wide(partition.deviceBlockBytes()) / 512;
    const Wide cylinders = Wide{partition.highCyl} - partition.lowCyl + 1;
    if (sectorsPerCylinder * cylinders / partition.sectors > 0xFFFFFFFFu) {
        throw AmigaDiskError::invalidGeometry("partition has more than 2^32 filesystem blocks");
    }
}

} // namespace

// Splits the time since AmigaDate::epoch into days, minutes of the day and ticks of 1/50 second.
// 90061 seconds become day 1, minute 61 and 50 ticks. Fractions of a second are dropped, so ticks
// come in steps of 50.
AmigaDate ffsDateStamp(AmigaTimePoint time) {
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count() - AmigaDate::epoch;
    // Written as a negated comparison so that NaN is caught too; times before the epoch become the
    // zero date.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        return AmigaDate(0, 0, 0);
    }
    const auto s = static_cast<uint64_t>(seconds);
    return AmigaDate(static_cast<uint32_t>(s / 86400), static_cast<uint32_t>((s % 86400) / 60),
                     static_cast<uint32_t>((s % 60) * 50));
}

int64_t FFSFormatter::partitionStartByte(const FFSPartition& partition, int64_t sliceStartLBA) {
    // The first cylinder of a hostile partition block can lie past any byte offset 64 bits hold.
    using Wide = __int128;
    const Wide sectorsPerCylinder =
        Wide{partition.surfaces} * partition.blocksPerTrack * Wide(partition.deviceBlockBytes()) / 512;
    // The slice start is in 512-byte sectors as well: slice 2048, 22 sectors per cylinder and
    // first cylinder 2 give (2048 + 44) * 512 = 1071104. The range is tested before the result is
    // narrowed to 64 bits.
    const Wide start = (Wide{sliceStartLBA} + sectorsPerCylinder * partition.lowCyl) * 512;
    if (sliceStartLBA < 0 || start > Wide{std::numeric_limits<int64_t>::max()}) {
        throw AmigaDiskError::invalidGeometry("partition starts past the end of any disk");
    }
    return int64_t(start);
}

// Places the bitmap blocks right after the reserved ones and their extension blocks after those.
// The root block's position comes from amigaDosRootBlock and is only checked here.
FFSLayout FFSFormatter::layout(const FFSPartition& partition) {
    checkPartition(partition);
    FFSLayout layout;
    const int64_t cylinders = int64_t{partition.highCyl} - int64_t{partition.lowCyl} + 1;
    layout.fsBlockSize = partition.fileSystemBlockSize();
    layout.reserved = partition.reserved;
    layout.totalFSBlocks = partition.sectorsPerCylinder() * cylinders / partition.sectors;
    if (layout.totalFSBlocks > 0xFFFFFFFFLL) {
        throw AmigaDiskError::invalidGeometry("partition has more than 2^32 filesystem blocks");
    }
    // The first long of a bitmap block is its checksum, the others carry 32 blocks each: 127 * 32
    // = 4064 for 512 bytes. A volume of 1760 blocks thus needs one.
    layout.bitsPerBitmapBlock = (layout.fsBlockSize / 4 - 1) * 32;
    const int64_t bitmapCount =
        (layout.totalFSBlocks + layout.bitsPerBitmapBlock - 1) / layout.bitsPerBitmapBlock;
    for (int64_t i = 0; i < bitmapCount; ++i) {
        layout.bitmapBlockFSBlocks.push_back(layout.reserved + i);
    }
    const int64_t pointersPerExt = layout.fsBlockSize / 4 - 1;
    // The root block has room for 25 bitmap pointers; the remainder goes to extension blocks,
    // whose last long is kept for the link to the next. With 30 bitmap blocks, five are left over
    // and one extension is enough.
    const int64_t extCount = bitmapCount <= 25 ? 0 : (bitmapCount - 25 + pointersPerExt - 1) / pointersPerExt;
    for (int64_t j = 0; j < extCount; ++j) {
        layout.bitmapExtFSBlocks.push_back(layout.reserved + bitmapCount + j);
    }
    layout.rootBlockFSBlock = FFSLayout::amigaDosRootBlock(layout.reserved, layout.totalFSBlocks);
    const int64_t firstFree = layout.reserved + bitmapCount + extCount;
    // The root block must lie behind the bitmap and its extensions, or they would overwrite each
    // other.
    if (layout.totalFSBlocks < 3 || layout.rootBlockFSBlock < firstFree ||
        layout.rootBlockFSBlock >= layout.totalFSBlocks) {
        throw AmigaDiskError::invalidGeometry("partition of " + std::to_string(layout.totalFSBlocks) +
                                              " blocks is too small for an FFS/OFS volume");
    }
    return layout;
}

void FFSFormatter::format(BlockDevice& device, int64_t sliceStartLBA, const FFSPartition& partition,
                          const FFSFormatSpec& spec) {
    // The qualified name is needed, since the variable called layout already hides the function in
    // its own initializer.
    const FFSLayout layout = FFSFormatter::layout(partition);
    const int64_t start = partitionStartByte(partition, sliceStartLBA);
    const int64_t blockSize = layout.fsBlockSize;
    const int64_t end = start + layout.totalFSBlocks * blockSize;
    // Checked before the first write, so a device that is too small stays unchanged.
    if (device.size() < end) {
        throw AmigaDiskError::imageTooSmall(end, device.size());
    }

    device.write(FFSBootBlock::build(partition.dosType, static_cast<uint32_t>(layout.rootBlockFSBlock)),
                 start);

    std::set<int64_t> used;
    for (int64_t b = 0; b < layout.reserved; ++b) {
        used.insert(b);
    }
    used.insert(layout.bitmapBlockFSBlocks.begin(), layout.bitmapBlockFSBlocks.end());
    used.insert(layout.bitmapExtFSBlocks.begin(), layout.bitmapExtFSBlocks.end());
    used.insert(layout.rootBlockFSBlock);

    // The bitmap blocks lie side by side, so they go out in large runs; each block visits only the
    // used blocks it covers (the set is ordered), which keeps a terabyte's format linear in its size.
    const int64_t covered = layout.totalFSBlocks - layout.reserved;
    const size_t bitmapBlocks = layout.bitmapBlockFSBlocks.size();
    const size_t blocksPerRun = std::max<size_t>(1, static_cast<size_t>((int64_t{1} << 20) / blockSize));
    // Reserved blocks have no bit in the bitmap, so the walk starts behind them. The iterator is
    // not reset between bitmap blocks.
    auto nextUsed = used.lower_bound(layout.reserved);
    for (size_t runStart = 0; runStart < bitmapBlocks;) {
        size_t runLength = 1;
        // The length limit is tested first and keeps the index within the list.
        while (runLength < std::min(blocksPerRun, bitmapBlocks - runStart) &&
               layout.bitmapBlockFSBlocks[runStart + runLength] ==
                   layout.bitmapBlockFSBlocks[runStart] + static_cast<int64_t>(runLength)) {
            ++runLength;
        }
        Bytes run(runLength * static_cast<size_t>(blockSize), 0);
        for (size_t i = runStart; i < runStart + runLength; ++i) {
            Bytes block(static_cast<size_t>(blockSize), 0);
            const int64_t firstBit = static_cast<int64_t>(i) * layout.bitsPerBitmapBlock;
            // The bitmap was sized for all blocks but covers only those after the reserved ones,
            // so the last block can have nothing to cover: with 4065 blocks, 2 of them reserved,
            // the second starts at bit 4064 while 4063 are covered. Its loops then do nothing and
            // it stays zero.
            const int64_t lastBit = std::min(firstBit + layout.bitsPerBitmapBlock, covered);
            for (int64_t bit = firstBit; bit < lastBit; bit += 32) {
                const int64_t count = std::min<int64_t>(32, lastBit - bit);
                // A set bit means free. A full long is handled apart because shifting a 32-bit
                // value by 32 is undefined; a rest of 5 gives 31.
                const uint32_t value = count == 32 ? 0xFFFFFFFFu : ((1u << count) - 1);
                writeBE32(block, value, static_cast<size_t>(4 + (bit - firstBit) / 32 * 4));
            }
            for (; nextUsed != used.end() && *nextUsed - layout.reserved < lastBit; ++nextUsed) {
                const int64_t bit = *nextUsed - layout.reserved;
                if (bit < firstBit) {
                    continue;
                }
                const auto at = static_cast<size_t>(4 + (bit - firstBit) / 32 * 4);
                // Clears the bit of a block in use: with 2 reserved blocks, block 35 has bit 33,
                // which is bit 1 of the long at offset 8.
                writeBE32(block, readBE32(block, at) & ~(1u << ((bit - firstBit) % 32)), at);
            }
            embedBitmapBlockChecksum(block);
            std::copy(block.begin(), block.end(),
                      run.begin() +
                          static_cast<std::ptrdiff_t>((i - runStart) * static_cast<size_t>(blockSize)));
        }
        device.write(run, start + layout.bitmapBlockFSBlocks[runStart] * blockSize);
        runStart += runLength;
    }

    const auto pointersPerExt = static_cast<size_t>(blockSize / 4 - 1);
    for (size_t j = 0; j < layout.bitmapExtFSBlocks.size(); ++j) {
        Bytes block(static_cast<size_t>(blockSize), 0);
        for (size_t k = 0; k < pointersPerExt; ++k) {
            // Continues where the root block's 25 pointers end: with 512-byte blocks the first
            // extension starts at index 25, the second at 152.
            const size_t index = 25 + j * pointersPerExt + k;
            if (index >= layout.bitmapBlockFSBlocks.size()) {
                break;
            }
            writeBE32(block, static_cast<uint32_t>(layout.bitmapBlockFSBlocks[index]), 4 * k);
        }
        const uint32_t next = j + 1 < layout.bitmapExtFSBlocks.size()
                                  ? static_cast<uint32_t>(layout.bitmapExtFSBlocks[j + 1])
                                  : 0;
        // The link fills the last long. These blocks hold nothing but pointers, so no checksum is
        // embedded.
        writeBE32(block, next, static_cast<size_t>(blockSize - 4));
        device.write(block, start + layout.bitmapExtFSBlocks[j] * blockSize);
    }

    const AmigaDate date = ffsDateStamp(spec.creationDate);
    RootBlock root;
    root.bitmapFlag = RootBlock::bitmapValid;
    for (size_t i = 0; i < 25 && i < layout.bitmapBlockFSBlocks.size(); ++i) {
        root.bitmapBlockPointers[i] = static_cast<uint32_t>(layout.bitmapBlockFSBlocks[i]);
    }
    root.bitmapExtensionBlock =
        layout.bitmapExtFSBlocks.empty() ? 0 : static_cast<uint32_t>(layout.bitmapExtFSBlocks.front());
    root.rootAlterationDays = root.diskAltDays = root.creationDays = date.days;
    root.rootAlterationMins = root.diskAltMins = root.creationMins = date.minutes;
    root.rootAlterationTicks = root.diskAltTicks = root.creationTicks = date.ticks;
    root.diskName = spec.volumeName;
    root.extension_ = 0;
    root.secondaryType = RootBlock::secondaryTypeValue;
    // Written after everything it points to.
    device.write(root.serialize(static_cast<size_t>(blockSize)), start + layout.rootBlockFSBlock * blockSize);
    device.sync();
}

} // namespace DiskKit
