#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"

namespace VadozIrezEve {

// The blocks of one open FFS/OFS volume that are read again and again (root, directories,
// headers at the ends of hash chains) and the blocks written since the last write-back.
//
// Writes stay in memory until writeBack(), which puts them on the device in an order that a
// cut at any write leaves a sound tree: first every block allocated since the last write-back
// (nothing on the disk points at those yet; neighbours go out in one write), then the blocks
// that were already part of the tree (directories and chain links that make the new blocks
// reachable), each on its own, in the order they were first changed. Freeing blocks that the
// disk still points at must be preceded by a write-back of the unlink, so a freed block is
// never reused while an entry on the disk still claims it (the volume does that).
class FFSBlockCache {
public:
    // `keepClean`: whether blocks read stay cached for later reads. A read-only volume keeps
    // none, so it always sees what a writer in the same process has written.
    FFSBlockCache(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, bool keepClean);

    Bytes read(uint32_t block);
    void write(uint32_t block, ByteView bytes);
    // Consecutive blocks just taken from the free space for a file's data: kept as one piece
    // (no copy per block), written back with the new blocks around them, never kept for reading.
    void writeData(uint32_t first, Bytes blocks);
    // The block was just taken from the free space: nothing on the disk points at it.
    void noteAllocated(uint32_t block) { fresh_.insert(block); }
    // Blocks written around the cache: any copy held of them is stale.
    void forget(uint32_t first, size_t count);

    bool hasPendingWrites() const { return pendingBytes_ > 0; }
    int64_t pendingBytes() const { return pendingBytes_; }

    // Writes every pending block (see above). A failed device write leaves the blocks not yet
    // written pending and passes the error on.
    void writeBack();

private:
    struct Entry {
        Bytes bytes;
        bool dirty = false;
        uint64_t firstChange = 0;
    };
    // Consecutive new blocks that go to the device in one write.
    struct Piece {
        uint32_t first;
        size_t count;
        const uint8_t* bytes;
        bool data;
    };

    void writeNewBlocks();
    void writePieces(const std::vector<Piece>& pieces);
    void markWritten(uint32_t block);
    void dropData(uint32_t first, size_t count);
    void trimClean();

    BlockDevice& device_;
    int64_t partAbsByte_;
    int64_t blockSize_;
    bool keepClean_;
    std::unordered_map<uint32_t, Entry> entries_;
    // Pending data pieces by their first block; no two overlap.
    std::map<uint32_t, Bytes> data_;
    std::unordered_set<uint32_t> fresh_;
    uint64_t changes_ = 0;
    int64_t pendingBytes_ = 0;
};

} // namespace VadozIrezEve
