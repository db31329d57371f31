/*
 * Keeps a partition's free-block bitmap in memory and hands out blocks from it. The constructor
 * loads every bitmap block; later changes touch only these copies, mark them dirty and keep the
 * cached free count in step, and nothing reaches the device until flush. A set bit means a free
 * block, and bit 0 stands for the first block after the reserved ones. The first long of each
 * bitmap block holds its checksum, so map bits start at long 1.
 */
#include "diskkit/ffs/FFSAllocator.hpp"

#include <bit>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"

namespace DiskKit {

FFSAllocator::FFSAllocator(BlockDevice& device, std::vector<int64_t> bitmapFSBlocks, const FFSLayout& layout,
                           int64_t partAbsByte)
    : layout_(layout), partAbsByte_(partAbsByte), bitmapFSBlocks_(std::move(bitmapFSBlocks)) {
    bitmaps_.reserve(bitmapFSBlocks_.size());
    // A formatter lays the bitmap blocks side by side: each run of them is one read.
    constexpr size_t kMaxRun = 256;
    const auto s = static_cast<size_t>(layout_.fsBlockSize);
    for (size_t at = 0; at < bitmapFSBlocks_.size();) {
        size_t run = 1;
        // Blocks 880, 881, 882 and 900 take two reads: one of three blocks, one of a single block.
        // The cap bounds the buffer of one read.
        while (at + run < bitmapFSBlocks_.size() && run < kMaxRun &&
               bitmapFSBlocks_[at + run] == bitmapFSBlocks_[at] + int64_t(run))
            ++run;
        const Bytes bytes =
            device.read(partAbsByte_ + bitmapFSBlocks_[at] * layout_.fsBlockSize, int64_t(run * s));
        // Copies are stored in the order of bitmapFSBlocks_, so one index serves the copy, its
        // dirty flag and its place on the device.
        for (size_t k = 0; k < run; ++k)
            bitmaps_.emplace_back(bytes.begin() + std::ptrdiff_t(k * s),
                                  bytes.begin() + std::ptrdiff_t((k + 1) * s));
        at += run;
    }
    dirty_.assign(bitmaps_.size(), false);
    cachedFreeCount_ = countFree();
}

void FFSAllocator::markDirty(size_t bitmapIndex) {
    // Counted once per block however often it changes, because flush stops when dirtyCount_
    // reaches zero.
    if (!dirty_[bitmapIndex]) {
        dirty_[bitmapIndex] = true;
        ++dirtyCount_;
    }
}

uint32_t FFSAllocator::longAt(size_t bitmapIndex, size_t longIndex) const {
    return readBE32(bitmaps_[bitmapIndex], longIndex * 4);
}

void FFSAllocator::setLong(size_t bitmapIndex, size_t longIndex, uint32_t value) {
    writeBE32(bitmaps_[bitmapIndex], value, longIndex * 4);
}

int64_t FFSAllocator::countFree() const {
    const int64_t end = coveredBits();
    int64_t count = 0;
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
        const int64_t firstBit = static_cast<int64_t>(i) * layout_.bitsPerBitmapBlock;
        if (firstBit >= end) {
            break;
        }
        const size_t longs = bitmaps_[i].size() / 4;
        for (size_t l = 1; l < longs; ++l) {
            const int64_t bit = firstBit + 32 * static_cast<int64_t>(l - 1);
            if (bit >= end) {
                break;
            }
            uint32_t value = longAt(i, l);
            // The last long may be covered only in part: with 5 bits left the mask is 0x1F, and
            // bits past the end are not counted. The test also keeps the shift below 32, where it
            // would be undefined.
            if (end - bit < 32) {
                value &= (1u << (end - bit)) - 1;
            }
            count += std::popcount(value);
        }
    }
    return count;
}

// The search resumes at the long that served the last request, so a full stretch at the start is
// not scanned again each time.
uint32_t FFSAllocator::allocate() {
    const int64_t end = coveredBits();
    auto searchBlock = [&](size_t i, size_t fromLong, uint32_t& found) {
        const int64_t firstBit = static_cast<int64_t>(i) * layout_.bitsPerBitmapBlock;
        const size_t longs = bitmaps_[i].size() / 4;
        for (size_t l = fromLong; l < longs; ++l) {
            const int64_t bit = firstBit + 32 * static_cast<int64_t>(l - 1);
            if (bit >= end) {
                return false;
            }
            uint32_t value = longAt(i, l);
            if (end - bit < 32) {
                value &= (1u << (end - bit)) - 1;
            }
            if (value == 0) {
                continue;
            }
            const int j = std::countr_zero(value);
            // Reads the long again rather than storing `value`, whose bits past the end may have
            // been masked off.
            setLong(i, l, longAt(i, l) & ~(1u << j));
            markDirty(i);
            cachedFreeCount_ -= 1;
            cursorBitmapIdx_ = i;
            cursorLongIdx_ = l;
            // With 2 reserved blocks, bit 5 of long 3 in the first bitmap block gives 2 + 64 + 5 =
            // block 71; locate does the reverse.
            found = static_cast<uint32_t>(layout_.reserved + bit + j);
            return true;
        }
        return false;
    };
    uint32_t found = 0;
    for (size_t i = cursorBitmapIdx_; i < bitmaps_.size(); ++i) {
        if (static_cast<int64_t>(i) * layout_.bitsPerBitmapBlock >= end) {
            break;
        }
        if (searchBlock(i, i == cursorBitmapIdx_ ? cursorLongIdx_ : 1, found)) {
            return found;
        }
    }
    // Wraps round to the start. The cursor's own bitmap block is searched again from long 1, since
    // the first pass skipped the longs before the cursor; blocks freed there are found only now.
    for (size_t i = 0; i <= cursorBitmapIdx_ && i < bitmaps_.size(); ++i) {
        if (static_cast<int64_t>(i) * layout_.bitsPerBitmapBlock >= end) {
            break;
        }
        if (searchBlock(i, 1, found)) {
            return found;
        }
    }
    throw AmigaDiskError::diskFull(1, 0);
}

// All or nothing: if the volume fills up midway, the blocks taken so far are freed again before
// the error goes on. The blocks need not be adjacent, and a count of zero or less gives an empty
// list.
std::vector<uint32_t> FFSAllocator::allocate(int64_t count) {
    std::vector<uint32_t> blocks;
    blocks.reserve(static_cast<size_t>(count > 0 ? count : 0));
    try {
        for (int64_t i = 0; i < count; ++i) {
            blocks.push_back(allocate());
        }
    } catch (...) {
        for (uint32_t block : blocks) {
            free(block);
        }
        throw;
    }
    return blocks;
}

bool FFSAllocator::locate(uint32_t block, size_t& bitmapIndex, size_t& byteOffset, uint32_t& mask) const {
    // Must come before the subtraction: a negative k would pass the upper check and become a huge
    // index. The outputs are meaningful only when this method returns true.
    if (block < layout_.reserved) {
        return false;
    }
    const int64_t k = int64_t{block} - layout_.reserved;
    if (k >= coveredBits()) {
        return false;
    }
    bitmapIndex = static_cast<size_t>(k / layout_.bitsPerBitmapBlock);
    if (bitmapIndex >= bitmaps_.size()) {
        return false;
    }
    const int64_t within = k % layout_.bitsPerBitmapBlock;
    // Skips the checksum long, then rounds down to a whole long: bit 69 lies at byte 4 + 2 * 4 =
    // 12, under mask 1 << 5.
    byteOffset = static_cast<size_t>(4 + within / 32 * 4);
    if (byteOffset + 4 > bitmaps_[bitmapIndex].size()) {
        return false;
    }
    mask = 1u << (within % 32);
    return true;
}

void FFSAllocator::free(uint32_t block) {
    size_t index = 0, at = 0;
    uint32_t mask = 0;
    if (!locate(block, index, at, mask)) {
        return;
    }
    const uint32_t value = readBE32(bitmaps_[index], at);
    // Already free: returning here keeps a repeated free from raising the count twice. Blocks
    // outside the map are ignored as well.
    if (value & mask) {
        return;
    }
    writeBE32(bitmaps_[index], value | mask, at);
    markDirty(index);
    cachedFreeCount_ += 1;
}

void FFSAllocator::markUsed(uint32_t block) {
    size_t index = 0, at = 0;
    uint32_t mask = 0;
    if (!locate(block, index, at, mask)) {
        return;
    }
    const uint32_t value = readBE32(bitmaps_[index], at);
    // The same guard the other way round: the count drops only when the bit really changes.
    if (!(value & mask)) {
        return;
    }
    writeBE32(bitmaps_[index], value & ~mask, at);
    markDirty(index);
    cachedFreeCount_ -= 1;
}

bool FFSAllocator::isFree(uint32_t block) const {
    size_t index = 0, at = 0;
    uint32_t mask = 0;
    if (!locate(block, index, at, mask)) {
        // False therefore means either in use or not covered by the map.
        return false;
    }
    return (readBE32(bitmaps_[index], at) & mask) != 0;
}

// Frees every covered block, whatever it holds, so blocks that must stay in use have to go through
// markUsed afterwards.
void FFSAllocator::markAllFree() {
    const int64_t end = coveredBits();
    for (size_t i = 0; i < bitmaps_.size(); ++i) {
        const int64_t firstBit = static_cast<int64_t>(i) * layout_.bitsPerBitmapBlock;
        const size_t longs = bitmaps_[i].size() / 4;
        for (size_t l = 1; l < longs; ++l) {
            const int64_t bit = firstBit + 32 * static_cast<int64_t>(l - 1);
            uint32_t value = 0;
            if (bit < end) {
                // Bits past the end are written as zero, that is, as used.
                value = end - bit >= 32 ? 0xFFFFFFFFu : ((1u << (end - bit)) - 1);
            }
            setLong(i, l, value);
        }
        markDirty(i);
    }
    cachedFreeCount_ = countFree();
    cursorBitmapIdx_ = 0;
    cursorLongIdx_ = 1;
}

void FFSAllocator::flush(BlockDevice& device) {
    for (size_t index = 0; index < bitmaps_.size() && dirtyCount_ > 0; ++index) {
        if (!dirty_[index]) {
            continue;
        }
        Bytes& buffer = bitmaps_[index];
        // Changes leave the stored checksum stale, so it is renewed here, just before the write.
        embedBitmapBlockChecksum(buffer);
        device.write(buffer, partAbsByte_ + bitmapFSBlocks_[index] * layout_.fsBlockSize);
        // Cleared only once the write has returned: if it throws, the block stays dirty and the
        // next flush tries it again.
        dirty_[index] = false;
        --dirtyCount_;
    }
}

} // namespace DiskKit
