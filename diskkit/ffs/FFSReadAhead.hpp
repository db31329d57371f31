#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace VadozIrezEve {

// Blocks of one FFS/OFS volume read ahead of their use, a batch at a time: the blocks a walk is
// about to read (a folder's entry headers, its files' data) are sorted and read in a few long
// device requests, taking the short gaps between them along, instead of one request per block.
// Holds only bytes as the device has them; whoever writes the volume drops them first.
class FFSReadAhead {
public:
    // `endBlock`: the partition's block count; nothing at or past it is read.
    FFSReadAhead(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, uint64_t endBlock);

    // Reads the blocks not held yet, except those `skip` says are known otherwise (cached or
    // pending writes). Block numbers must lie inside the partition. A failed device read
    // holds nothing of its run and is not passed on: the block is read, and fails, on its own.
    void fetch(std::vector<uint32_t> blocks, const std::function<bool(uint32_t)>& skip);
    // `count` blocks from `first`, when one piece held holds them all; null otherwise.
    const uint8_t* find(uint32_t first, size_t count = 1) const;
    void clear();
    bool empty() const { return pieces_.empty(); }

private:
    struct Piece {
        Bytes bytes;
        size_t count = 0;
        uint64_t order = 0;
    };
    void insert(uint32_t first, Bytes bytes);

    BlockDevice& device_;
    int64_t partAbsByte_;
    int64_t blockSize_;
    uint64_t endBlock_;
    std::map<uint32_t, Piece> pieces_; // by first block; no two overlap
    int64_t heldBytes_ = 0;
    uint64_t nextOrder_ = 0;
};

} // namespace VadozIrezEve
