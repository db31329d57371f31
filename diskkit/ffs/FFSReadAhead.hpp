#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// Blocks of one FFS/OFS volume read ahead of their use, a batch at a time: the blocks a walk is
// about to read (a folder's entry headers, its files' data) are sorted and read in a few long
// device requests, taking the short gaps between them along, instead of one request per block.
// Holds only bytes as the device has them; whoever writes the volume drops them first.
class FFSReadAhead {
public:
    // `endBlock`: the partition's block count; nothing at or past it is read.
    FFSReadAhead(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, uint64_t endBlock);
    ~FFSReadAhead();
    FFSReadAhead(const FFSReadAhead&) = delete;
    FFSReadAhead& operator=(const FFSReadAhead&) = delete;

    // Runs of blocks: the first and how many.
    using Runs = std::vector<std::pair<uint32_t, size_t>>;
    // Reads the blocks not held yet, except those `skip` says are known otherwise (cached or
    // pending writes; none: nothing is). Block numbers must lie inside the partition. A failed device read
    // holds nothing of its run and is not passed on: the block is read, and fails, on its own.
    // The runs it asked the device for, the blocks it read along with the wanted ones included.
    Runs fetch(std::vector<uint32_t> blocks, const std::function<bool(uint32_t)>& skip);
    // `count` blocks from `first`, when one piece held holds them all; null otherwise.
    const uint8_t* find(uint32_t first, size_t count = 1) const;
    // Lets go of every block held; the memory stays for the next batch until release().
    void clear();
    // The same, and gives the memory back.
    void release();

private:
    struct Piece {
        size_t offset = 0; // in the arena
        size_t count = 0;
    };
    const Piece* pieceOf(uint32_t block) const;
    // The runs (first block, count) that read these sorted blocks, and their bytes in all.
    std::pair<Runs, size_t> plan(const std::vector<uint32_t>& blocks) const;
    void read(uint32_t first, size_t count);

    BlockDevice& device_;
    int64_t partAbsByte_;
    int64_t blockSize_;
    uint64_t endBlock_;
    std::map<uint32_t, Piece> pieces_;    // by first block; no two overlap
    std::map<size_t, uint32_t> byOffset_; // the same pieces by offset in the arena
    // The pieces' bytes, one after another, a ring (see FFSReadAhead.cpp).
    uint8_t* arena_ = nullptr;
    size_t arenaUsed_ = 0;
};

} // namespace DiskKit
