#pragma once

#include <cstdint>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"

namespace DiskKit {

// The free-space bitmap of one open FFS/OFS volume, held in memory and written back only by
// flush(). A set bit means free; bit k describes block reserved + k.
class FFSAllocator {
public:
    // Reads every listed bitmap block. Device errors pass through.
    FFSAllocator(BlockDevice& device, std::vector<int64_t> bitmapFSBlocks, const FFSLayout& layout,
                 int64_t partAbsByte);

    int64_t countFree() const;
    int64_t cachedFreeCount() const { return cachedFreeCount_; }

    // Next-fit search with one wrap-around; diskFull(1, 0) when nothing is free.
    uint32_t allocate();
    // All or nothing: on failure every block taken by this call is given back.
    std::vector<uint32_t> allocate(int64_t count);

    // Out-of-range blocks are ignored.
    void free(uint32_t block);
    void markUsed(uint32_t block);
    bool isFree(uint32_t block) const;

    // Every described block becomes free (before a rebuild from a walk of the tree).
    void markAllFree();

    bool hasPendingChanges() const { return dirtyCount_ > 0; }
    // Writes the changed bitmap blocks with fresh checksums, in ascending order.
    void flush(BlockDevice& device);

    const std::vector<int64_t>& bitmapFSBlocks() const { return bitmapFSBlocks_; }

private:
    bool locate(uint32_t block, size_t& bitmapIndex, size_t& byteOffset, uint32_t& mask) const;
    int64_t coveredBits() const { return layout_.totalFSBlocks - layout_.reserved; }
    uint32_t longAt(size_t bitmapIndex, size_t longIndex) const;
    void setLong(size_t bitmapIndex, size_t longIndex, uint32_t value);
    void markDirty(size_t bitmapIndex);

    FFSLayout layout_;
    int64_t partAbsByte_;
    std::vector<int64_t> bitmapFSBlocks_;
    std::vector<Bytes> bitmaps_;
    // Per bitmap block: changed since the last flush (looked at for every block taken).
    std::vector<bool> dirty_;
    size_t dirtyCount_ = 0;
    size_t cursorBitmapIdx_ = 0;
    size_t cursorLongIdx_ = 1;
    int64_t cachedFreeCount_ = 0;
};

} // namespace DiskKit
