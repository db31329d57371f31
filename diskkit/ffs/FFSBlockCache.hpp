#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/ffs/FFSDeviceWriter.hpp"
#include "diskkit/ffs/FFSReadAhead.hpp"

namespace DiskKit {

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
    // `blocks`: the partition's block count, the end of what is read ahead.
    FFSBlockCache(BlockDevice& device, int64_t partAbsByte, int64_t blockSize, bool keepClean,
                  uint64_t blocks);

    Bytes read(uint32_t block);
    // The same without a copy; valid until the next call that reads, writes or forgets.
    ByteView view(uint32_t block);
    void write(uint32_t block, ByteView bytes);
    // Changes the block where it is cached, without copying it in and out: `change` gets its
    // bytes (all zeros with `fromZero`, for a block just taken from the free space), and the
    // block is then pending like a written one.
    template <typename Change> void edit(uint32_t block, bool fromZero, Change&& change) {
        change(editable(block, fromZero));
        edited();
    }
    // Consecutive blocks just taken from the free space for a file's data: kept as one piece
    // (no copy per block), written back with the new blocks around them, never kept for reading.
    // `blocks` may stop short of the last block's end: the rest of it is written as zeros.
    void writeData(uint32_t first, Bytes blocks);
    // The same for bytes that `owner` keeps alive: held and written without a copy.
    void writeData(uint32_t first, ByteView blocks, std::shared_ptr<const void> owner);
    // The block was just taken from the free space: nothing on the disk points at it.
    void noteAllocated(uint32_t block);
    // Blocks written around the cache: any copy held of them is stale.
    void forget(uint32_t first, size_t count);

    bool hasPendingWrites() const { return pendingBytes_ > 0; }
    int64_t pendingBytes() const { return pendingBytes_; }

    // Writes every pending block (see above). A failed device write leaves the blocks not yet
    // written pending and passes the error on. Within a large change the writes are done
    // beside the caller (see FFSDeviceWriter), still in that order; settle() waits for them.
    void writeBack();
    // Waits until everything written back is on the device (or passes a failure on): before
    // the device is read, written or synced around the cache.
    void settle();
    // At the end of each public change: everything is on the device, and writing beside the
    // caller stops.
    void endOfChange();
    // Blocks just taken from the free space, written now (after what was written back before).
    void writeNow(uint32_t first, Bytes blocks);

    // A walk that reads much and writes nothing (an extraction) may read blocks ahead in batches
    // between begin and end; the blocks are let go at the end, and at any change before it, so
    // a read-only volume never keeps what a writer in this process changed after the walk.
    void beginReadAhead();
    void endReadAhead();
    // Reads these blocks (inside the partition) in a few long requests, for the reads that
    // follow; nothing outside a walk or while writes are pending. The runs the device was asked
    // for (none when nothing was read).
    FFSReadAhead::Runs readAhead(std::vector<uint32_t> blocks);
    // `count` blocks from `first` as read ahead, or null when they were not (all in one piece).
    // Valid until the next call that reads ahead, writes or forgets.
    const uint8_t* readAheadRun(uint32_t first, size_t count) const;
    // Whether readAhead() reads now (inside a walk, with nothing pending).
    bool readsAhead() const { return readAheadScopes_ > 0 && pendingBytes_ == 0; }
    // The block's bytes where they are in memory already (cached, or read ahead), as view() would
    // give them; null where view() would have to read the device.
    const uint8_t* held(uint32_t block);

private:
    // One cached block. Blocks are found through a table indexed by block number (pages made
    // as they are first needed), and their bytes live in fixed chunks, so looking up, caching
    // and dropping a block costs no allocation.
    struct Slot {
        uint32_t block = 0;
        bool used = false;
        bool hasBytes = false;
        bool dirty = false;
        // Taken from the free space since the last write-back: nothing on the disk points at it.
        bool fresh = false;
        uint64_t firstChange = 0;
    };
    // A file's data blocks; `bytes` may end inside the last of its `count` blocks. They are
    // `own`, or kept alive by `owner`.
    struct DataPiece {
        Bytes own;
        std::shared_ptr<const void> owner;
        ByteView bytes;
        size_t count = 0;
    };
    void addData(uint32_t first, DataPiece piece);

    static constexpr unsigned kPageBits = 12;
    static constexpr size_t kSlotsPerChunk = 256;

    MutableByteView editable(uint32_t block, bool fromZero);
    void edited();
    void markDirty(Slot& slot);
    // Whether the block may lie in a pending data piece (cheap: pieces mostly lie below the
    // blocks taken next).
    bool mayHoldData(uint32_t block) const;

    Slot* find(uint32_t block);
    Slot& slotFor(uint32_t block);
    void drop(Slot& slot);
    uint8_t* bytesOf(const Slot& slot);

    void writeNewBlocks(const std::vector<uint32_t>& headers);
    void markWritten(Slot& slot);
    void dropData(uint32_t first, size_t count);
    void trimClean();

    BlockDevice& device_;
    int64_t partAbsByte_;
    int64_t blockSize_;
    bool keepClean_;
    // Block number >> kPageBits -> page of slot numbers + 1 (0: not cached).
    std::vector<std::unique_ptr<uint32_t[]>> pages_;
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<uint32_t> freeSlots_;
    size_t slotsUsed_ = 0;
    // Blocks as they became dirty (with the change that made them so), the order the blocks
    // that link new ones in go out in. Entries whose block was written or forgotten since are
    // skipped.
    std::vector<std::pair<uint64_t, uint32_t>> dirtied_;
    // Pending data pieces by their first block; no two overlap.
    // Their map entries come from a pool of this cache's own: one per small file.
    std::pmr::unsynchronized_pool_resource dataEntries_;
    std::pmr::map<uint32_t, DataPiece> data_{&dataEntries_};
    // Past the end of every pending data piece.
    uint64_t dataEnd_ = 0;
    Bytes zeros_;
    Bytes viewed_;
    FFSReadAhead readAhead_;
    int readAheadScopes_ = 0;
    // Last: its thread may still be writing from zeros_.
    FFSDeviceWriter writer_;
    uint64_t changes_ = 0;
    int64_t pendingBytes_ = 0;
};

// A walk that reads ahead for as long as it lives (see FFSBlockCache::beginReadAhead); walks nest.
class FFSReadAheadScope {
public:
    explicit FFSReadAheadScope(FFSBlockCache& cache) : cache_(cache) { cache_.beginReadAhead(); }
    ~FFSReadAheadScope() { cache_.endReadAhead(); }
    FFSReadAheadScope(const FFSReadAheadScope&) = delete;
    FFSReadAheadScope& operator=(const FFSReadAheadScope&) = delete;

private:
    FFSBlockCache& cache_;
};

} // namespace DiskKit
