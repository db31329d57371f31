#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/pfs3/PFS3AnodeBlock.hpp"
#include "diskkit/pfs3/PFS3BitmapBlock.hpp"
#include "diskkit/pfs3/PFS3DelDirBlock.hpp"
#include "diskkit/pfs3/PFS3DirBlock.hpp"
#include "diskkit/pfs3/PFS3IndexBlock.hpp"
#include "diskkit/pfs3/PFS3RootBlock.hpp"
#include "diskkit/pfs3/PFS3RootBlockExtension.hpp"

namespace DiskKit {

class PFS3G;

// One cache slot: a reserved block and where it is (to be) written.
struct PFS3CachedBlock {
    uint32_t blocknr = 0;
    uint32_t oldblocknr = 0; // place before the last relocation, released at the next commit
    uint16_t used = 0;       // equal to locknr while the current operation holds the slot
    PFS3BlockPtr blk;
    uint64_t lastUse = 0;

    template <typename T> std::shared_ptr<T> as() const { return std::dynamic_pointer_cast<T>(blk); }

private:
    friend class PFS3G;
    // Must be written at the next commit. Set only through PFS3G::markChanged, which also lists
    // the slot for that commit: the commit looks at no other block.
    bool changeflag = false;
    bool listed = false; // in PFS3G's list of blocks the next commit looks at
};
using PFS3SlotPtr = std::shared_ptr<PFS3CachedBlock>;
using PFS3SlotTable = std::map<uint32_t, PFS3SlotPtr>;

// The engine state of one open (or being formatted) PFS3 volume: geometry, root block, modes,
// block cache, anode and reserved-block allocation, copy-on-write relocation and the commit.
//
// Every block that changes between two commits is written to a freshly allocated reserved
// block, and its parent is repointed, up to the root block. The commit writes all of those,
// syncs, and only then writes the root block together with the reserved-area bitmap in one
// write, and syncs again: until that write the old tree on disk stays whole, after it the new
// one is. Places that blocks leave are released only at the commit, so nothing the old tree
// still uses is overwritten before the new root is on disk.
class PFS3G {
public:
    PFS3G(BlockDevicePtr device, int64_t baseLBA, uint32_t totalSectors);

    // Geometry and state.
    BlockDevicePtr device;
    int64_t baseLBA = 0;
    std::shared_ptr<PFS3RootBlock> rootBlock;
    uint16_t fnsize = 32;
    uint32_t totalSectors = 0;
    bool dirty = false;
    bool uip = false; // a commit is under way, or failed part-way and must be finished first
    bool updateok = true;
    std::chrono::system_clock::time_point now;
    uint16_t locknr = 1;
    uint32_t numBuffers = 0;
    bool supermode = false;
    bool harddiskmode = true;
    bool anodesplitmode = true;
    bool dirextension = true;
    bool deldirenabled = false;
    PFS3SlotPtr rblkextension;
    PFS3SlotTable anblks, dirblks, indexblks, indexblksBySeqNr, bmblks, bmblksBySeqNr, superblks,
        superblksBySeqNr, deldirblks, deldirblksBySeqNr, bmindexblks, bmindexblksBySeqNr;
    bool rootblockchangeflag = false;
    uint32_t numblocks = 0;
    uint32_t rescluster = 1;
    uint16_t curranseqnr = 0;
    uint16_t indexperblock = 0;
    uint16_t anodesperblock = 0;
    uint16_t reservedAnodes = 0;
    std::vector<uint32_t> anblkbitmap;
    uint32_t maxanseqnr = 0;
    uint32_t clean_blocksfree = 0;
    uint32_t alloc_available = 0;
    uint32_t longsperbmb = 0;
    uint32_t no_bmb = 0;
    uint32_t bitmapstart = 0;
    std::vector<std::pair<uint32_t, uint32_t>> tobefreed;
    uint32_t tbf_resneed = 0;
    // Reserved blocks are taken lowest first: no place below res_roving is free. Blocks that
    // change at every commit then keep to the front of the reserved area, and so do the
    // bitmap longwords each commit changes.
    uint32_t res_roving = 0;
    uint32_t rovingbit = 0;
    uint32_t numreserved = 0;
    std::vector<uint32_t> reservedtobefreed;
    // Longwords of the reserved-area bitmap from this one on are on disk as they are in memory,
    // so a commit writes the root cluster only up to the sector of the last changed one. A
    // volume being formatted has none of it on disk yet: all of it counts as changed.
    uint32_t reservedBitmapChangedEnd = UINT32_MAX;

    size_t reservedBlksize() const { return rootBlock->reservedBlksize; }
    std::shared_ptr<PFS3RootBlockExtension> extension() const;

    // Starts a new operation: the slots of the previous one become unlocked, and the cache is
    // trimmed of unchanged blocks when it has grown beyond its bound.
    void advanceLock();

    // Reading.
    Bytes readRawReservedBlock(uint32_t count, uint32_t blocknr);
    PFS3BlockPtr readReservedBlock(uint32_t blocknr);
    PFS3SlotPtr newSlot(uint32_t blocknr, PFS3BlockPtr blk);
    void touch(const PFS3SlotPtr& slot);

    // Lookups through the parents; null when the block does not exist.
    PFS3SlotPtr fetchIndexBlock(uint32_t n);
    PFS3SlotPtr fetchSuperBlock(uint32_t n);
    PFS3SlotPtr fetchAnodeBlock(uint32_t s);
    PFS3SlotPtr fetchBitmapIndexBlock(uint32_t n);
    PFS3SlotPtr fetchBitmapBlock(uint32_t s);
    PFS3SlotPtr fetchDeldirBlock(uint32_t n);
    PFS3SlotPtr loadDirBlock(uint32_t blocknr);
    void forgetCachedBlock(const PFS3SlotPtr& slot);

    // Working numbers and anodes.
    void initVolumeState(bool fresh);
    void initAnodeBitmap(bool fresh);
    PFS3CAnode getAnode(uint32_t nr);
    void storeAnode(PFS3CAnode& anode, uint32_t nr);
    uint32_t allocateAnode(uint32_t connect);
    void releaseAnode(uint32_t nr);
    PFS3SlotPtr createAnodeBlock(uint32_t s);
    void growAnodeBlockBitmap(uint32_t s);
    PFS3SlotPtr createIndexBlock(uint32_t n);
    PFS3SlotPtr createSuperBlock(uint32_t n);
    PFS3SlotPtr createBitmapIndexBlock(uint32_t n);
    PFS3SlotPtr createBitmapBlock(uint32_t s);
    PFS3SlotPtr createDeldirBlock(uint32_t n);
    uint32_t allocateReservedBlock();
    // Frees b in the reserved-area bitmap; `undo` gets the longword's value before.
    void releaseReservedBlock(uint32_t b, std::vector<std::pair<uint32_t, uint32_t>>& undo);
    void updateFreeList();
    void setDeldir(uint32_t n);

    // Relocation and commit.
    // The slot must be written at the next commit (in place: markBlockDirty relocates first).
    void markChanged(const PFS3SlotPtr& slot);
    void markBlockDirty(const PFS3SlotPtr& slot);
    void updateParentReference(const PFS3SlotPtr& slot, uint32_t n);
    void commitUpdate();

    // Anode chains with a step limit and cycle check (damaged volumes).
    std::vector<PFS3CAnode> anodeChain(uint32_t nr);

private:
    std::pair<uint32_t, uint32_t> anodeAddress(uint32_t nr) const;
    PFS3SlotPtr fetchThrough(PFS3SlotTable& bySeq, PFS3SlotTable& byBlock, uint32_t seqnr, uint32_t blocknr,
                             uint16_t expectedId);
    size_t cachedSlotCount() const;
    void trimCache();
    void writeSlot(const PFS3SlotPtr& slot);
    void writeChangedBlocks();
    void removeSlot(const PFS3SlotPtr& slot);
    void listForCommit(const PFS3SlotPtr& slot);
    bool isCached(const PFS3SlotPtr& slot) const;
    // The listed blocks still cached whose block is of kind `id` and that qualify, set aside so
    // that acting on them may change the list.
    std::vector<PFS3SlotPtr>
    listedBlocksWhere(uint16_t id, const std::function<bool(const PFS3SlotPtr&)>& qualifies) const;
    void endCommitList();
    static bool isEmptyDirBlock(const PFS3SlotPtr& slot);
    static bool isEmptyAnodeBlock(const PFS3SlotPtr& slot);
    void removeEmptyDBlocks();
    void removeEmptyABlocks();
    void removeEmptyIBlocks();
    void removeEmptySBlocks();
    bool isReservedBlockNumber(uint32_t b) const;
    void noteReservedBitmapChange(uint32_t word);

    uint64_t useCounter_ = 0;
    // The blocks changed since the last commit, and emptied blocks still to be taken out:
    // all a commit looks at, so its cost follows what changed, not how much is cached.
    std::vector<PFS3SlotPtr> commitList_;
};

} // namespace DiskKit
