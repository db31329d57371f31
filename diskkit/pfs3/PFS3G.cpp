/*
 * Keeps the metadata of one PFS3 volume: it finds blocks through the index trees, caches them as
 * slots, hands out anodes and reserved blocks, and commits changes copy-on-write. The fetch
 * methods descend from the root block or its extension and share the slot tables. The first change
 * to a block normally moves it to a new reserved place, which changes its parent too, and so on up
 * to the root. commitUpdate writes the moved blocks, syncs, then writes the root cluster that
 * makes them current. initVolumeState must come before lookups and allocation, because it sets the
 * per-block counts they divide by.
 */
#include "diskkit/pfs3/PFS3G.hpp"

#include <algorithm>
#include <unordered_set>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"

namespace DiskKit {

namespace {
AmigaDiskError geometry(const std::string& reason) {
    return AmigaDiskError::invalidGeometry(reason);
}

// A soft limit on the number of cached slots. Changed blocks, blocks used under the current lock
// number and bitmap index blocks are not trimmed, so the cache can stay above it.
constexpr size_t cacheBound = 2048;
} // namespace

// Only the position and size are known here; the numbers derived from the root block wait for
// initVolumeState. The time of construction goes into now, from which commitUpdate later takes the
// extension's volume date.
PFS3G::PFS3G(BlockDevicePtr dev, int64_t base, uint32_t sectors)
    : device(std::move(dev)), baseLBA(base), totalSectors(sectors), now(std::chrono::system_clock::now()),
      numblocks(sectors) {}

std::shared_ptr<PFS3RootBlockExtension> PFS3G::extension() const {
    if (!rblkextension)
        return nullptr;
    return rblkextension->as<PFS3RootBlockExtension>();
}

// Slots whose used field equals locknr count as held by the current operation, so moving the
// number on releases them all at once. The number wraps from 0xFFFF to 1 and skips 0. Trimming
// happens here, between operations, and not while blocks are being fetched.
void PFS3G::advanceLock() {
    locknr = locknr == 0xFFFF ? 1 : uint16_t(locknr + 1);
    if (cachedSlotCount() > cacheBound)
        trimCache();
}

size_t PFS3G::cachedSlotCount() const {
    return anblks.size() + dirblks.size() + indexblks.size() + bmblks.size() + superblks.size() +
           deldirblks.size() + bmindexblks.size();
}

// Drops the least recently used unchanged blocks. Changed blocks stay until the commit writes
// them: writing one early could put an in-place change on disk before its root block.
void PFS3G::trimCache() {
    std::vector<PFS3SlotPtr> candidates;
    // Bitmap index blocks count towards the total but are not offered as candidates.
    for (PFS3SlotTable* t : {&anblks, &dirblks, &indexblks, &bmblks, &superblks, &deldirblks})
        for (auto& [nr, slot] : *t)
            if (!slot->changeflag && slot->used != locknr)
                candidates.push_back(slot);
    std::sort(candidates.begin(), candidates.end(),
              [](const PFS3SlotPtr& a, const PFS3SlotPtr& b) { return a->lastUse < b->lastUse; });
    // Trimming goes down to three quarters of the bound, 1536 of 2048 slots, so that the next few
    // loads do not set off another sort of the whole cache.
    const size_t target = cacheBound * 3 / 4;
    size_t count = cachedSlotCount();
    for (const PFS3SlotPtr& slot : candidates) {
        if (count <= target)
            break;
        forgetCachedBlock(slot);
        --count;
    }
}

// lastUse is a running count and not a clock time; trimCache only compares which of two slots has
// the smaller one.
void PFS3G::touch(const PFS3SlotPtr& slot) {
    slot->lastUse = ++useCounter_;
}

// The slot is in no table yet. The caller has to enter it under its block number, and under its
// sequence number where such a table exists, and must call markChanged if the block is not on disk
// yet.
PFS3SlotPtr PFS3G::newSlot(uint32_t blocknr, PFS3BlockPtr blk) {
    auto slot = std::make_shared<PFS3CachedBlock>();
    slot->blocknr = blocknr;
    slot->blk = std::move(blk);
    touch(slot);
    return slot;
}

Bytes PFS3G::readRawReservedBlock(uint32_t count, uint32_t blocknr) {
    if (blocknr == PFS3NoBlock)
        throw AmigaDiskError::readFailed(0, 0, "PFS3 read of uninitialised anode");
    // The sum is taken in 64 bits, since a block number near the top of 32 bits would otherwise
    // wrap round to a small value and pass the check.
    if (uint64_t(blocknr) + count > numblocks)
        throw geometry("PFS3: block " + std::to_string(blocknr) + " lies outside the partition");
    return device->read((baseLBA + int64_t(blocknr)) * 512, int64_t(count) * 512);
}

// Picks the block type by the 16-bit id at the start of the data and derives the entry count from
// the block size less the header. With 1024-byte blocks that gives 253 index or bitmap longwords,
// 84 anodes, or 1004 bytes of directory entries. An unknown id yields null, which callers treat as
// a missing block.
PFS3BlockPtr PFS3G::readReservedBlock(uint32_t blocknr) {
    const Bytes data = readRawReservedBlock(rescluster, blocknr);
    const size_t r = reservedBlksize();
    switch (readBE16(data, 0)) {
    case PFS3Id::bitmap:
        return std::make_shared<PFS3BitmapBlock>(data, (r - 12) / 4);
    case PFS3Id::bitmapIndex:
    case PFS3Id::anodeIndex:
    case PFS3Id::superIndex:
        return std::make_shared<PFS3IndexBlock>(readBE16(data, 0), data, (r - 12) / 4);
    case PFS3Id::anode:
        return std::make_shared<PFS3AnodeBlock>(data, (r - 16) / 12);
    case PFS3Id::dir:
        return std::make_shared<PFS3DirBlock>(data, r - 20);
    case PFS3Id::deldir:
        return std::make_shared<PFS3DelDirBlock>(data);
    case PFS3Id::extension:
        return std::make_shared<PFS3RootBlockExtension>(data);
    default:
        return nullptr;
    }
}

// Common last step of the fetch methods: the caller has looked up the block number in the parent,
// and this turns it into a cached slot. Null means an empty parent entry or a block with another
// id than expected, while a number outside the partition throws.
PFS3SlotPtr PFS3G::fetchThrough(PFS3SlotTable& bySeq, PFS3SlotTable& byBlock, uint32_t seqnr,
                                uint32_t blocknr, uint16_t expectedId) {
    if (blocknr == 0)
        return nullptr;
    // A block already cached must be shared. A second slot for the same number would split later
    // changes between two copies.
    if (auto it = byBlock.find(blocknr); it != byBlock.end()) {
        touch(it->second);
        return it->second;
    }
    PFS3BlockPtr blk = readReservedBlock(blocknr);
    if (!blk || blk->id() != expectedId)
        return nullptr;
    PFS3SlotPtr slot = newSlot(blocknr, blk);
    if (expectedId == PFS3Id::bitmapIndex)
        slot->used = locknr;
    byBlock[blocknr] = slot;
    // Anode blocks are cached by block number alone, so fetchAnodeBlock passes the same table
    // twice. Entering the sequence number there as well would mix two kinds of key in one table.
    if (&bySeq != &byBlock)
        bySeq[seqnr] = slot;
    return slot;
}

PFS3SlotPtr PFS3G::fetchSuperBlock(uint32_t n) {
    if (!supermode || n >= 16)
        return nullptr;
    if (auto it = superblksBySeqNr.find(n); it != superblksBySeqNr.end()) {
        touch(it->second);
        return it->second;
    }
    auto ext = extension();
    if (!ext)
        return nullptr;
    return fetchThrough(superblksBySeqNr, superblks, n, ext->superindex[n], PFS3Id::superIndex);
}

// Finds anode index block n, through a super block in supermode and straight from the root block
// otherwise. With 253 entries per block, n = 300 is entry 47 of super block 1.
PFS3SlotPtr PFS3G::fetchIndexBlock(uint32_t n) {
    if (auto it = indexblksBySeqNr.find(n); it != indexblksBySeqNr.end()) {
        touch(it->second);
        return it->second;
    }
    uint32_t blocknr = 0;
    if (supermode) {
        PFS3SlotPtr sb = fetchSuperBlock(n / indexperblock);
        if (!sb)
            return nullptr;
        auto idx = sb->as<PFS3IndexBlock>();
        if (!idx || n % indexperblock >= idx->index.size())
            return nullptr;
        blocknr = idx->index[n % indexperblock];
    } else {
        // Without supermode the root block's idx array is shared: entries 0 to 4 name bitmap index
        // blocks and entries 5 to 103 name anode index blocks, so n ends at 98.
        if (n > 98)
            return nullptr;
        blocknr = rootBlock->idx[n + 5];
    }
    return fetchThrough(indexblksBySeqNr, indexblks, n, blocknr, PFS3Id::anodeIndex);
}

PFS3SlotPtr PFS3G::fetchAnodeBlock(uint32_t s) {
    // The count is zero until initVolumeState has run, and the division below would fail.
    if (indexperblock == 0)
        return nullptr;
    PFS3SlotPtr ib = fetchIndexBlock(s / indexperblock);
    if (!ib)
        return nullptr;
    auto idx = ib->as<PFS3IndexBlock>();
    if (!idx || s % indexperblock >= idx->index.size())
        return nullptr;
    // The index entry is read on every call, so the lookup follows an anode block to its new place
    // as soon as the parent entry has been updated.
    return fetchThrough(anblks, anblks, s, idx->index[s % indexperblock], PFS3Id::anode);
}

PFS3SlotPtr PFS3G::fetchBitmapIndexBlock(uint32_t n) {
    if (auto it = bmindexblksBySeqNr.find(n); it != bmindexblksBySeqNr.end()) {
        touch(it->second);
        return it->second;
    }
    // In supermode the anode index hangs off the extension, which leaves all 104 root entries to
    // the bitmap index; otherwise it has the first five.
    if (n > (supermode ? 103u : 4u))
        return nullptr;
    return fetchThrough(bmindexblksBySeqNr, bmindexblks, n, rootBlock->idx[n], PFS3Id::bitmapIndex);
}

PFS3SlotPtr PFS3G::fetchBitmapBlock(uint32_t s) {
    if (auto it = bmblksBySeqNr.find(s); it != bmblksBySeqNr.end()) {
        touch(it->second);
        return it->second;
    }
    if (indexperblock == 0)
        return nullptr;
    PFS3SlotPtr mi = fetchBitmapIndexBlock(s / indexperblock);
    if (!mi)
        return nullptr;
    auto idx = mi->as<PFS3IndexBlock>();
    if (!idx || s % indexperblock >= idx->index.size())
        return nullptr;
    return fetchThrough(bmblksBySeqNr, bmblks, s, idx->index[s % indexperblock], PFS3Id::bitmap);
}

PFS3SlotPtr PFS3G::fetchDeldirBlock(uint32_t n) {
    auto ext = extension();
    if (!ext || n >= 32)
        return nullptr;
    if (auto it = deldirblksBySeqNr.find(n); it != deldirblksBySeqNr.end()) {
        touch(it->second);
        return it->second;
    }
    return fetchThrough(deldirblksBySeqNr, deldirblks, n, ext->deldir[n], PFS3Id::deldir);
}

// Directory blocks have no sequence number, so they are found by block number alone. Null stands
// for an unusable number or a block that is not a directory block.
PFS3SlotPtr PFS3G::loadDirBlock(uint32_t blocknr) {
    if (auto it = dirblks.find(blocknr); it != dirblks.end()) {
        touch(it->second);
        return it->second;
    }
    if (blocknr == 0 || blocknr == PFS3NoBlock)
        return nullptr;
    PFS3BlockPtr blk = readReservedBlock(blocknr);
    if (!blk || blk->id() != PFS3Id::dir)
        return nullptr;
    PFS3SlotPtr slot = newSlot(blocknr, blk);
    dirblks[blocknr] = slot;
    // An empty block left on the disk is taken out of its directory at the next commit.
    if (auto db = slot->as<PFS3DirBlock>(); db && !db->entries.empty() && db->entries[0] == 0)
        listForCommit(slot);
    return slot;
}

// Takes the slot out of its tables without writing it or freeing its place on disk. The block
// itself must still be attached, because its id selects the tables and its sequence number is the
// second key; removeSlot therefore detaches it only afterwards.
void PFS3G::forgetCachedBlock(const PFS3SlotPtr& slot) {
    if (!slot->blk)
        return;
    auto eraseFrom = [&](PFS3SlotTable& byBlock, PFS3SlotTable* bySeq, uint32_t seqnr) {
        // An entry is erased only if it still points to this very slot, so a different slot now
        // filed under the same key stays cached.
        if (auto it = byBlock.find(slot->blocknr); it != byBlock.end() && it->second == slot)
            byBlock.erase(it);
        if (bySeq)
            if (auto it = bySeq->find(seqnr); it != bySeq->end() && it->second == slot)
                bySeq->erase(it);
    };
    switch (slot->blk->id()) {
    case PFS3Id::anode:
        eraseFrom(anblks, nullptr, 0);
        break;
    case PFS3Id::dir:
        eraseFrom(dirblks, nullptr, 0);
        break;
    case PFS3Id::bitmap:
        eraseFrom(bmblks, &bmblksBySeqNr, slot->as<PFS3BitmapBlock>()->seqnr);
        break;
    case PFS3Id::deldir:
        eraseFrom(deldirblks, &deldirblksBySeqNr, slot->as<PFS3DelDirBlock>()->seqnr);
        break;
    case PFS3Id::anodeIndex:
        eraseFrom(indexblks, &indexblksBySeqNr, slot->as<PFS3IndexBlock>()->seqnr);
        break;
    case PFS3Id::bitmapIndex:
        eraseFrom(bmindexblks, &bmindexblksBySeqNr, slot->as<PFS3IndexBlock>()->seqnr);
        break;
    case PFS3Id::superIndex:
        eraseFrom(superblks, &superblksBySeqNr, slot->as<PFS3IndexBlock>()->seqnr);
        break;
    default:
        break;
    }
}

// ---- working numbers ----

void PFS3G::initVolumeState(bool fresh) {
    auto ext = extension();
    const uint32_t options = rootBlock->options;
    harddiskmode = options & PFS3Option::hardDisk;
    anodesplitmode = options & PFS3Option::splitAnodes;
    dirextension = options & PFS3Option::dirExtension;
    supermode = options & PFS3Option::supermode;
    deldirenabled =
        ext && (options & PFS3Option::dirExtension) && (options & PFS3Option::deldir) && ext->deldirSize != 0;
    fnsize = ext && ext->fnsize != 0 ? ext->fnsize : 32;
    if (!harddiskmode)
        throw geometry("AFS_ERROR_ANODE_INIT");
    curranseqnr = ext ? ext->curranseqnr : 0;
    // The counts follow from the reserved block size r. For r = 1024 there are 84 anodes and 253
    // index entries per block. The general anode search stops at offset 78 and leaves the last six
    // to chains that grow within their own block.
    const uint32_t r = reservedBlksize();
    anodesperblock = uint16_t((r - 16) / 12);
    indexperblock = uint16_t(r / 4 - 3);
    reservedAnodes = uint16_t(anodesperblock - 6);

    // A damaged root block must not lead to wrapped arithmetic below.
    const PFS3RootBlock& rb = *rootBlock;
    // Later code subtracts lastReserved + 1 from numblocks and firstReserved from block numbers,
    // which relies on these bounds. A firstReserved of at least 2 also lets allocateReservedBlock
    // use 0 to report failure.
    if (rb.firstReserved < 2 || rb.lastReserved < rb.firstReserved || rb.lastReserved >= numblocks)
        throw geometry("PFS3: reserved area " + std::to_string(rb.firstReserved) + "-" +
                       std::to_string(rb.lastReserved) + " does not fit the partition");
    // The root cluster starts at sector 2, so its last sector is rblkCluster + 1, and that must
    // not lie beyond lastReserved.
    if (uint64_t(rb.rblkCluster) + 2 > uint64_t(rb.lastReserved) + 1)
        throw geometry("PFS3: root cluster larger than the reserved area");

    // This fetches index blocks when the volume is not fresh, so indexperblock and supermode must
    // be set by now.
    initAnodeBitmap(fresh);
    clean_blocksfree = rb.blocksFree;
    // Blocks under the alwaysFree reserve are not offered; the result stops at zero where an
    // unsigned subtraction would wrap.
    alloc_available = rb.blocksFree > rb.alwaysFree ? rb.blocksFree - rb.alwaysFree : 0;
    longsperbmb = r / 4 - 3;
    bitmapstart = rb.lastReserved + 1;
    // One bitmap bit stands for one block after the reserved area, and both divisions round up.
    // For example, 100000 data blocks need 3125 longwords, and at 253 longwords per bitmap block
    // that makes 13 blocks.
    const uint64_t dataUnits = numblocks - bitmapstart;
    const uint64_t words = (dataUnits + 31) / 32;
    no_bmb = uint32_t((words + longsperbmb - 1) / longsperbmb);
    if (clean_blocksfree > dataUnits)
        throw geometry("PFS3: free block count " + std::to_string(clean_blocksfree) +
                       " exceeds the data area");
    tobefreed.clear();
    tbf_resneed = 0;
    // The stored roving point is only where the last writer went on; free places may lie below.
    res_roving = 0;
    rovingbit = ext ? ext->rovingbit % 32 : 0;
    // Counts whole clusters of rescluster sectors; leftover sectors at the end of the area are not
    // handed out.
    numreserved = (rb.lastReserved - rb.firstReserved + 1) / rescluster;
    // A mounted volume's bitmap was just read from disk; a fresh one is only in memory.
    reservedBitmapChangedEnd = fresh ? UINT32_MAX : 0;
    // A roving pointer past the last bitmap longword would point at a bitmap block that does not
    // exist, so the search starts over from the beginning.
    if (rootBlock->rovingPtr >= no_bmb * longsperbmb)
        rootBlock->rovingPtr = 0;
    reservedtobefreed.clear();
}

// Finds the highest anode block in use by looking for the last nonzero entry at each index level,
// then builds a bitmap with one bit per possible anode block. A set bit means the block may have a
// free anode. All bits start set, and allocateAnode clears them as it finds full blocks, so
// mounting does not have to read every anode block.
void PFS3G::initAnodeBitmap(bool fresh) {
    uint32_t b = 0, d = 0;
    int64_t c = 1;
    if (!fresh) {
        if (supermode) {
            auto ext = extension();
            if (!ext)
                throw geometry("PFS3: supermode without extension");
            int di = -1;
            for (int i = 15; i >= 0; --i)
                if (ext->superindex[size_t(i)] != 0) {
                    di = i;
                    break;
                }
            if (di < 0)
                throw geometry("AFS_ERROR_ANODE_ERROR");
            d = uint32_t(di);
            PFS3SlotPtr sb = fetchSuperBlock(d);
            if (!sb)
                throw geometry("PFS3: superblock missing");
            auto idx = sb->as<PFS3IndexBlock>();
            int bi = -1;
            for (int i = int(idx->index.size()) - 1; i >= 0; --i)
                if (idx->index[size_t(i)] != 0) {
                    bi = i;
                    break;
                }
            if (bi < 0)
                throw geometry("AFS_ERROR_ANODE_ERROR");
            b = uint32_t(bi);
        } else {
            int bi = -1;
            for (int n = 98; n >= 0; --n)
                if (rootBlock->idx[size_t(n) + 5] != 0) {
                    bi = n;
                    break;
                }
            if (bi < 0)
                throw geometry("AFS_ERROR_ANODE_ERROR");
            b = uint32_t(bi);
        }
        PFS3SlotPtr ib = fetchIndexBlock(b + d * indexperblock);
        if (!ib)
            throw geometry("PFS3: index block missing");
        auto idx = ib->as<PFS3IndexBlock>();
        // If the last index block has no entry in use, c stays -1 and the highest number becomes
        // the one just before that block's range.
        c = -1;
        for (int i = int(idx->index.size()) - 1; i >= 0; --i)
            if (idx->index[size_t(i)] != 0) {
                c = i;
                break;
            }
    }
    // With 253 entries per block, d = 0, b = 1 and c = 10 give block 263. The bitmap covers the
    // whole range of that index block: 506 bits plus 7 for rounding make 64 bytes, or 16
    // longwords.
    maxanseqnr = uint32_t(int64_t(d * indexperblock + b) * indexperblock + c);
    const uint64_t bits = uint64_t(d * indexperblock + b + 1) * indexperblock + 7;
    const uint64_t bytes = bits / 8;
    const uint64_t size = (bytes + 3) & ~uint64_t(3);
    anblkbitmap.assign(size / 4, 0xFFFFFFFF);
}

// ---- anodes ----

std::pair<uint32_t, uint32_t> PFS3G::anodeAddress(uint32_t nr) const {
    // Split numbers carry the block in the upper 16 bits and the offset in the lower, so 0x20005
    // is offset 5 of block 2. Otherwise anodes are numbered straight through: with 84 per block,
    // number 173 is the same anode.
    if (anodesplitmode)
        return {nr >> 16, nr & 0xFFFF};
    return {nr / anodesperblock, nr % anodesperblock};
}

// Returns a copy together with its number. Changes to the copy reach the volume only through
// storeAnode. An anode that cannot be reached throws, so callers need no null check.
PFS3CAnode PFS3G::getAnode(uint32_t nr) {
    auto [seqnr, offset] = anodeAddress(nr);
    PFS3SlotPtr slot = fetchAnodeBlock(seqnr);
    auto ab = slot ? slot->as<PFS3AnodeBlock>() : nullptr;
    if (!ab || offset >= ab->anodes.size())
        throw geometry("PFS3 GetAnode: anode " + std::to_string(nr) + " unreachable");
    const PFS3Anode& a = ab->anodes[offset];
    return {a.clustersize, a.blocknr, a.next, nr};
}

// Also sets the caller's nr, then marks the anode block dirty. That may move the block and update
// its index entry, but the anode keeps its number, so references to it stay valid.
void PFS3G::storeAnode(PFS3CAnode& anode, uint32_t nr) {
    anode.nr = nr;
    auto [seqnr, offset] = anodeAddress(nr);
    PFS3SlotPtr slot = fetchAnodeBlock(seqnr);
    auto ab = slot ? slot->as<PFS3AnodeBlock>() : nullptr;
    if (!ab || offset >= ab->anodes.size())
        throw geometry("AFS_ERROR_DNV_ALLOC_BLOCK");
    ab->anodes[offset] = {anode.clustersize, anode.blocknr, anode.next};
    markBlockDirty(slot);
}

// Returns the number of a newly taken anode, or 0 if none can be had. With split numbers and a
// nonzero connect, the block holding connect is tried first. After that come the known blocks from
// curranseqnr on, then all known blocks from the start, and last a new anode block.
uint32_t PFS3G::allocateAnode(uint32_t connect) {
    std::shared_ptr<PFS3AnodeBlock> ab;
    PFS3SlotPtr slot;
    uint32_t seqnr = 0;
    int64_t offset = -1;
    if (connect != 0 && anodesplitmode) {
        seqnr = connect >> 16;
        slot = fetchAnodeBlock(seqnr);
        ab = slot ? slot->as<PFS3AnodeBlock>() : nullptr;
        // Searching from the top uses the offsets the general search leaves alone. With 84 anodes
        // per block this starts at 83, while the general search ends at 77, so a chain can often
        // go on in its own block even when that block looks full to others.
        if (ab)
            for (int64_t k = int64_t(ab->anodes.size()) - 1; k >= 0; --k)
                if (ab->anodes[size_t(k)].isFree()) {
                    offset = k;
                    break;
                }
    }
    if (offset < 0) {
        bool stopped = false;
        uint32_t s = maxanseqnr + 1;
        for (uint32_t i = curranseqnr / 32; i <= maxanseqnr / 32 && i < anblkbitmap.size() && !stopped; ++i) {
            if (anblkbitmap[i] == 0)
                continue;
            // The top bit stands for the lowest block number, so bit 30 of longword 1 is block 33.
            for (int bit = 31; bit >= 0; --bit) {
                if (!(anblkbitmap[i] & (1u << bit)))
                    continue;
                const uint32_t cand = 32 * i + uint32_t(31 - bit);
                slot = fetchAnodeBlock(cand);
                ab = slot ? slot->as<PFS3AnodeBlock>() : nullptr;
                // A block that cannot be fetched is a gap in the index. Its number is kept as the
                // place for a new block, in preference to one past the end.
                if (!ab) {
                    s = cand;
                    stopped = true;
                    break;
                }
                for (size_t k = 0; k < reservedAnodes && k < ab->anodes.size(); ++k)
                    if (ab->anodes[k].isFree()) {
                        offset = int64_t(k);
                        break;
                    }
                if (offset >= 0) {
                    seqnr = cand;
                    stopped = true;
                    break;
                }
                // The block is full for the general search and is skipped from now on, until
                // releaseAnode sets its bit again.
                anblkbitmap[i] &= ~(1u << bit);
            }
        }
        if (offset < 0) {
            // Each retry gives up one restriction, first the wish for a certain block and then the
            // starting point. Since connect and curranseqnr are then zero, the recursion ends
            // after at most two further calls.
            if (connect != 0)
                return allocateAnode(0);
            if (curranseqnr != 0) {
                curranseqnr = 0;
                return allocateAnode(0);
            }
            // Anode numbers have 16 bits of seqnr with split numbers.
            if (s > 0xFFFF)
                return 0;
            slot = createAnodeBlock(s);
            if (!slot)
                return 0;
            ab = slot->as<PFS3AnodeBlock>();
            seqnr = s;
            offset = 0;
        }
    }
    // PFS3NoBlock marks the anode as taken but without blocks yet. With a block number of 0 it
    // would count as unused, and isEmptyAnodeBlock could let its block be removed.
    ab->anodes[size_t(offset)] = {0, PFS3NoBlock, 0};
    markBlockDirty(slot);
    curranseqnr = uint16_t(seqnr);
    return anodesplitmode ? seqnr * 65536 + uint32_t(offset) : seqnr * anodesperblock + uint32_t(offset);
}

// Clears the anode and sets its block's bit so that the general search looks there again; block 33
// is mask 0x40000000 in longword 1. Anodes 0 to 5 get PFS3NoBlock in place of 0, so they do not
// read as unused.
void PFS3G::releaseAnode(uint32_t nr) {
    PFS3CAnode a{0, nr <= 5 ? PFS3NoBlock : 0, 0, nr};
    storeAnode(a, nr);
    const uint32_t seqnr = anodeAddress(nr).first;
    if (seqnr / 32 < anblkbitmap.size())
        anblkbitmap[seqnr / 32] |= 0x80000000u >> (seqnr % 32);
}

void PFS3G::growAnodeBlockBitmap(uint32_t s) {
    if (s <= maxanseqnr)
        return;
    maxanseqnr = s;
    // The bitmap grows to cover the full range of the index block that holds s. With 253 entries
    // per block, s = 253 asks for 506 bits, which is 16 longwords. New longwords start with every
    // bit set, so the new blocks are searched.
    const uint64_t t = uint64_t(indexperblock) * (s / indexperblock + 1);
    const uint64_t bytes = (t + 7) / 8;
    if (anblkbitmap.size() * 4 < bytes)
        anblkbitmap.resize((bytes + 3) / 4, 0xFFFFFFFF);
}

// Allocates a place, enters it in the index block and caches an empty anode block there, creating
// the index block first if needed. Null means that no reserved block or index entry was available.
PFS3SlotPtr PFS3G::createAnodeBlock(uint32_t s) {
    const uint32_t n = s / indexperblock;
    PFS3SlotPtr ib = fetchIndexBlock(n);
    if (!ib)
        ib = createIndexBlock(n);
    if (!ib)
        return nullptr;
    const uint16_t oldUsed = ib->used;
    // Marks the index block as held by the current operation while its child is being attached;
    // the former value is put back on both ways out.
    ib->used = locknr;
    const uint32_t r = allocateReservedBlock();
    if (r == 0) {
        ib->used = oldUsed;
        return nullptr;
    }
    ib->as<PFS3IndexBlock>()->index[s % indexperblock] = r;
    auto slot = newSlot(r, std::make_shared<PFS3AnodeBlock>(s, anodesperblock));
    // A new block takes markChanged and not markBlockDirty: its place has just been allocated and
    // no tree on disk refers to it, so there is nothing to move away from.
    markChanged(slot);
    anblks[r] = slot;
    // The index block did exist before, so this moves it as well and carries the change on towards
    // the root.
    markBlockDirty(ib);
    ib->used = oldUsed;
    growAnodeBlockBitmap(s);
    return slot;
}

// The parent entry lives in a super block in supermode, which is created on demand, and otherwise
// in the root block. In the second case rootblockchangeflag is enough, since the root block has a
// fixed place.
PFS3SlotPtr PFS3G::createIndexBlock(uint32_t n) {
    PFS3SlotPtr sb;
    if (supermode) {
        sb = fetchSuperBlock(n / indexperblock);
        if (!sb)
            sb = createSuperBlock(n / indexperblock);
        if (!sb)
            return nullptr;
        sb->used = locknr;
    } else if (n > 98) {
        return nullptr;
    }
    const uint32_t r = allocateReservedBlock();
    if (r == 0)
        return nullptr;
    if (supermode) {
        sb->as<PFS3IndexBlock>()->index[n % indexperblock] = r;
        markBlockDirty(sb);
    } else {
        rootBlock->idx[n + 5] = r;
        rootblockchangeflag = true;
    }
    auto slot = newSlot(r, std::make_shared<PFS3IndexBlock>(PFS3Id::anodeIndex, n, indexperblock));
    markChanged(slot);
    indexblks[r] = slot;
    indexblksBySeqNr[n] = slot;
    return slot;
}

// Super blocks hang off the extension, which has 16 entries for them, so without an extension
// there can be none.
PFS3SlotPtr PFS3G::createSuperBlock(uint32_t n) {
    auto ext = extension();
    if (n > 15 || !ext)
        return nullptr;
    const uint32_t r = allocateReservedBlock();
    if (r == 0)
        return nullptr;
    ext->superindex[n] = r;
    markBlockDirty(rblkextension);
    auto slot = newSlot(r, std::make_shared<PFS3IndexBlock>(PFS3Id::superIndex, n, indexperblock));
    markChanged(slot);
    superblks[r] = slot;
    superblksBySeqNr[n] = slot;
    return slot;
}

// The limits match fetchBitmapIndexBlock. Without supermode an index of 5 or more would overwrite
// the root entries of the anode index.
PFS3SlotPtr PFS3G::createBitmapIndexBlock(uint32_t n) {
    if (n >= (supermode ? 104u : 5u))
        return nullptr;
    const uint32_t r = allocateReservedBlock();
    if (r == 0)
        return nullptr;
    rootBlock->idx[n] = r;
    rootblockchangeflag = true;
    auto slot = newSlot(r, std::make_shared<PFS3IndexBlock>(PFS3Id::bitmapIndex, n, indexperblock));
    markChanged(slot);
    slot->used = locknr;
    bmindexblks[r] = slot;
    bmindexblksBySeqNr[n] = slot;
    return slot;
}

PFS3SlotPtr PFS3G::createBitmapBlock(uint32_t s) {
    PFS3SlotPtr mi = fetchBitmapIndexBlock(s / indexperblock);
    if (!mi)
        mi = createBitmapIndexBlock(s / indexperblock);
    if (!mi)
        return nullptr;
    const uint16_t oldUsed = mi->used;
    mi->used = locknr;
    const uint32_t r = allocateReservedBlock();
    if (r == 0) {
        mi->used = oldUsed;
        return nullptr;
    }
    mi->as<PFS3IndexBlock>()->index[s % indexperblock] = r;
    auto bm = std::make_shared<PFS3BitmapBlock>();
    bm->seqnr = s;
    // A set bit means a free block, so a new bitmap block describes its whole range as free.
    bm->bitmap.assign(longsperbmb, 0xFFFFFFFF);
    auto slot = newSlot(r, bm);
    markChanged(slot);
    bmblks[r] = slot;
    bmblksBySeqNr[s] = slot;
    markBlockDirty(mi);
    mi->used = oldUsed;
    return slot;
}

// Enters the new block in the extension's deldir array. It leaves deldirSize alone; setDeldir sets
// that once all blocks exist.
PFS3SlotPtr PFS3G::createDeldirBlock(uint32_t n) {
    auto ext = extension();
    if (n >= 32 || !ext)
        return nullptr;
    const uint32_t r = allocateReservedBlock();
    if (r == 0)
        return nullptr;
    ext->deldir[n] = r;
    markBlockDirty(rblkextension);
    auto dd = std::make_shared<PFS3DelDirBlock>();
    dd->seqnr = n;
    dd->protection = 5;
    dd->creationDay = rootBlock->creationDay;
    dd->creationMinute = rootBlock->creationMinute;
    dd->creationTick = rootBlock->creationTick;
    auto slot = newSlot(r, dd);
    markChanged(slot);
    deldirblks[r] = slot;
    deldirblksBySeqNr[n] = slot;
    return slot;
}

// ---- reserved area ----

bool PFS3G::isReservedBlockNumber(uint32_t b) const {
    const PFS3RootBlock& rb = *rootBlock;
    if (b < rb.firstReserved || b > rb.lastReserved || !rb.reservedBitmap)
        return false;
    const uint32_t k = (b - rb.firstReserved) / rescluster;
    return k < numreserved && k / 32 < rb.reservedBitmap->bitmap.size();
}

// Takes the next free cluster at or after res_roving and returns its first sector, or 0 if the
// area is full. The bit is cleared in memory at once. Places given up since the last commit are
// still marked as used, so no block is written over something the tree on disk may refer to.
uint32_t PFS3G::allocateReservedBlock() {
    PFS3RootBlock& rb = *rootBlock;
    if (!rb.reservedBitmap || rb.reservedFree == 0)
        return 0;
    auto& bits = rb.reservedBitmap->bitmap;
    // The first pass runs from the roving position to the end, the second from the start. If the
    // first pass already began at 0, a second would see nothing new.
    for (int pass = 0; pass < 2; ++pass) {
        const uint32_t words = std::min<uint32_t>((numreserved + 31) / 32, uint32_t(bits.size()));
        for (uint32_t w = res_roving / 32; w < words; ++w) {
            // In the first longword the bits before the roving position are skipped. For
            // res_roving = 37 that is longword 1 from bit 26 down. With firstReserved 2 and a
            // rescluster of 2, cluster 37 is sector 76.
            const int startBit = w == res_roving / 32 ? 31 - int(res_roving % 32) : 31;
            for (int bit = startBit; bit >= 0; --bit) {
                if (!(bits[w] & (1u << bit)))
                    continue;
                const uint32_t k = 32 * w + uint32_t(31 - bit);
                const uint64_t b = uint64_t(rb.firstReserved) + uint64_t(k) * rescluster;
                // Bits past the last whole cluster may be set in the final longword, but they
                // stand for no usable place.
                if (k >= numreserved || b + rescluster - 1 > rb.lastReserved)
                    continue;
                bits[w] &= ~(1u << bit);
                noteReservedBitmapChange(w);
                rootblockchangeflag = true;
                dirty = true;
                rb.reservedFree -= 1;
                res_roving = k;
                return uint32_t(b);
            }
        }
        if (res_roving == 0)
            break;
        res_roving = 0;
    }
    return 0;
}

// Sets the cluster's bit again and records the longword's former value in undo, so that
// commitUpdate can take the release back if its write fails. A bit that is already set is left
// alone, so a number listed twice does not raise reservedFree twice.
void PFS3G::releaseReservedBlock(uint32_t b, std::vector<std::pair<uint32_t, uint32_t>>& undo) {
    if (b == 0 || !isReservedBlockNumber(b))
        return;
    const uint32_t k = (b - rootBlock->firstReserved) / rescluster;
    uint32_t& word = rootBlock->reservedBitmap->bitmap[k / 32];
    const uint32_t mask = 0x80000000u >> (k % 32);
    if (!(word & mask)) {
        undo.emplace_back(k / 32, word);
        word |= mask;
        noteReservedBitmapChange(k / 32);
        rootBlock->reservedFree += 1;
        // Moving the roving position back to the lowest freed cluster lets the next allocation
        // reuse it without a second pass.
        res_roving = std::min(res_roving, k);
    }
    rootblockchangeflag = true;
}

// Keeps the end, exclusive, of the changed part of the reserved bitmap. It only moves up between
// commits: after changes in longwords 3 and 9 it is 10, and commitUpdate has to write at least
// that far.
void PFS3G::noteReservedBitmapChange(uint32_t word) {
    if (reservedBitmapChangedEnd <= word)
        reservedBitmapChangedEnd = word + 1;
}

// Turns the queued ranges in tobefreed into set bits in the bitmap blocks and copies the new free
// count to the root block. As the touched bitmap blocks are relocated, this must run before
// commitUpdate writes the changed blocks.
void PFS3G::updateFreeList() {
    PFS3SlotPtr slot;
    uint32_t current = UINT32_MAX;
    for (auto [blocknr, size] : tobefreed) {
        // The counter has 64 bits so that a range ending at the top of 32 bits does not wrap and
        // loop for ever.
        for (uint64_t c = blocknr; c < uint64_t(blocknr) + size; ++c) {
            if (c < bitmapstart || c >= numblocks)
                throw geometry("PFS3 updateFreeList: bitmap block missing");
            // Example with bitmapstart 1000 and 253 longwords per block: block 9100 is unit 8100,
            // longword 253 overall, which is longword 0 of bitmap block 1 with mask 0x08000000.
            const uint64_t u = c - bitmapstart;
            const uint64_t w = u / 32;
            const uint32_t s = uint32_t(w / longsperbmb);
            // Neighbouring units mostly share a bitmap block, so it is fetched again only when the
            // number changes.
            if (s != current || !slot) {
                slot = fetchBitmapBlock(s);
                current = s;
            }
            auto bm = slot ? slot->as<PFS3BitmapBlock>() : nullptr;
            if (!bm || w % longsperbmb >= bm->bitmap.size())
                throw geometry("PFS3 updateFreeList: bitmap block missing");
            uint32_t& word = bm->bitmap[w % longsperbmb];
            const uint32_t mask = 0x80000000u >> (u % 32);
            markBlockDirty(slot);
            // The count rises only when a bit really changes, so freeing a block that is already
            // free does not inflate it.
            if (!(word & mask)) {
                word |= mask;
                clean_blocksfree += 1;
            }
        }
    }
    tobefreed.clear();
    tbf_resneed = 0;
    rootBlock->blocksFree = clean_blocksfree;
    rootblockchangeflag = true;
}

// Changes the number of deldir blocks to n, where 0 turns the feature off and 32 is the limit. It
// commits before and after, so the change in size is not mixed with earlier pending work.
void PFS3G::setDeldir(uint32_t n) {
    auto ext = extension();
    if (!ext || n > 32)
        throw geometry("SetDeldir: bad number");
    commitUpdate();
    // The loop runs over a copy of the table, since forgetCachedBlock erases from the original.
    // After the commit above the cached blocks hold nothing that still has to be written.
    for (auto& [nr, slot] : PFS3SlotTable(deldirblks))
        forgetCachedBlock(slot);
    const uint32_t old = std::min<uint32_t>(ext->deldirSize, 32);
    if (n < old) {
        for (uint32_t i = n; i < old; ++i) {
            // The places are only queued, because the extension on disk names them until the
            // closing commit has written its new root.
            if (ext->deldir[i] != 0)
                reservedtobefreed.push_back(ext->deldir[i]);
            ext->deldir[i] = 0;
        }
        markBlockDirty(rblkextension);
    } else {
        for (uint32_t i = old; i < n; ++i)
            if (!createDeldirBlock(i))
                throw geometry("SetDeldir: disk full");
    }
    ext->deldirRoving = uint16_t(n > old ? old * 31 : 0);
    ext->deldirSize = uint16_t(n);
    deldirenabled = n != 0;
    dirty = true;
    markBlockDirty(rblkextension);
    commitUpdate();
}

// ---- relocation ----

void PFS3G::markBlockDirty(const PFS3SlotPtr& slot) {
    if (slot->changeflag)
        return;
    dirty = true;
    const uint16_t oldUsed = slot->used;
    slot->used = locknr;
    const uint32_t n = allocateReservedBlock();
    if (n != 0) {
        slot->oldblocknr = slot->blocknr;
        slot->blocknr = n;
        updateParentReference(slot, n);
    } else {
        // With no reserved block left, the block keeps its number and is written in place.
        markChanged(slot);
    }
    slot->used = oldUsed;
}

// Files the slot under its new block number n and enters n in whatever refers to it: an index
// block, the extension, the root block or an anode. Marking that parent dirty moves it in turn, so
// the recursion climbs until it reaches the root. With n = 0 the table entry and the parent entry
// are cleared, which the removal of empty index and super blocks uses.
void PFS3G::updateParentReference(const PFS3SlotPtr& slot, uint32_t n) {
    if (!slot->blk)
        return;
    // Only the tables keyed by block number need this; a moved block keeps its sequence number, so
    // the other tables stay right.
    auto rekey = [&](PFS3SlotTable& table) {
        if (auto it = table.find(slot->oldblocknr); it != table.end() && it->second == slot) {
            table.erase(it);
            if (n != 0)
                table[n] = slot;
        }
    };
    switch (slot->blk->id()) {
    case PFS3Id::anode: {
        rekey(anblks);
        // The slot is marked before its parent is handled, so a call that comes back to the same
        // slot on the way up returns at once and does not move it a second time.
        markChanged(slot);
        const uint32_t seqnr = slot->as<PFS3AnodeBlock>()->seqnr;
        PFS3SlotPtr parent = fetchIndexBlock(seqnr / indexperblock);
        if (!parent)
            throw geometry("UpdateABLK: index block missing");
        parent->as<PFS3IndexBlock>()->index[seqnr % indexperblock] = n;
        markBlockDirty(parent);
        break;
    }
    case PFS3Id::anodeIndex: {
        rekey(indexblks);
        markChanged(slot);
        const uint32_t seqnr = slot->as<PFS3IndexBlock>()->seqnr;
        if (supermode) {
            PFS3SlotPtr parent = fetchSuperBlock(seqnr / indexperblock);
            if (!parent)
                throw geometry("UpdateIBLK: superblock missing");
            parent->as<PFS3IndexBlock>()->index[seqnr % indexperblock] = n;
            markBlockDirty(parent);
        } else {
            if (seqnr > 98)
                throw geometry("UpdateIBLK: index seqnr out of range");
            rootBlock->idx[seqnr + 5] = n;
            rootblockchangeflag = true;
        }
        break;
    }
    case PFS3Id::bitmap: {
        rekey(bmblks);
        markChanged(slot);
        const uint32_t seqnr = slot->as<PFS3BitmapBlock>()->seqnr;
        PFS3SlotPtr parent = fetchBitmapIndexBlock(seqnr / indexperblock);
        if (!parent)
            throw geometry("UpdateBMBLK: bitmap index missing");
        parent->as<PFS3IndexBlock>()->index[seqnr % indexperblock] = n;
        markBlockDirty(parent);
        break;
    }
    case PFS3Id::bitmapIndex: {
        rekey(bmindexblks);
        markChanged(slot);
        const uint32_t seqnr = slot->as<PFS3IndexBlock>()->seqnr;
        if (seqnr >= 104)
            throw geometry("UpdateMIBLK: seqnr out of range");
        rootBlock->idx[seqnr] = n;
        rootblockchangeflag = true;
        break;
    }
    case PFS3Id::superIndex: {
        rekey(superblks);
        markChanged(slot);
        auto ext = extension();
        if (!ext)
            throw geometry("UpdateSBLK: extension missing");
        const uint32_t seqnr = slot->as<PFS3IndexBlock>()->seqnr;
        if (seqnr >= 16)
            throw geometry("UpdateSBLK: seqnr out of range");
        ext->superindex[seqnr] = n;
        markBlockDirty(rblkextension);
        break;
    }
    case PFS3Id::deldir: {
        rekey(deldirblks);
        markChanged(slot);
        auto ext = extension();
        if (!ext)
            throw geometry("UpdateDELDIR: extension missing");
        const uint32_t seqnr = slot->as<PFS3DelDirBlock>()->seqnr;
        if (seqnr >= 32)
            throw geometry("UpdateDELDIR: seqnr out of range");
        ext->deldir[seqnr] = n;
        markBlockDirty(rblkextension);
        break;
    }
    // A directory block is named by an anode and not by an index entry, so the chain that starts
    // at the directory's own anode is searched for the old number. The set of seen numbers ends
    // the walk if a damaged chain loops.
    case PFS3Id::dir: {
        rekey(dirblks);
        const uint16_t oldUsed = slot->used;
        slot->used = locknr;
        const uint32_t dirAnode = slot->as<PFS3DirBlock>()->anodenr;
        std::unordered_set<uint32_t> seen;
        uint32_t nr = dirAnode;
        bool found = false, insideRun = false;
        while (seen.insert(nr).second) {
            PFS3CAnode a = getAnode(nr);
            if (a.blocknr == slot->oldblocknr && a.clustersize == 1) {
                markChanged(slot);
                a.blocknr = n;
                storeAnode(a, nr);
                found = true;
                break;
            }
            // An anode with block number 500 and size 4 covers 500 to 503. If the old number is
            // 502, changing the anode would move its neighbours too.
            if (a.blocknr != PFS3NoBlock && slot->oldblocknr >= a.blocknr &&
                uint64_t(slot->oldblocknr) < uint64_t(a.blocknr) + a.clustersize)
                insideRun = true;
            if (a.next == 0 || insideRun)
                break;
            nr = a.next;
        }
        slot->used = oldUsed;
        if (!found) {
            // A block inside a longer run cannot move alone: it is written in place. A block its
            // directory does not contain at all means a damaged volume.
            dirblks.erase(n);
            dirblks[slot->oldblocknr] = slot;
            // The place allocated for the move is not needed after all; it goes back at the next
            // commit.
            reservedtobefreed.push_back(n);
            slot->blocknr = slot->oldblocknr;
            // Without this reset writeSlot would queue the old number for release although the
            // block still lives there.
            slot->oldblocknr = 0;
            markChanged(slot);
            if (!insideRun)
                throw geometry("AFS_ERROR_CACHE_INCONSISTENCY");
        }
        break;
    }
    case PFS3Id::extension:
        markChanged(slot);
        rootBlock->extension = n;
        rootblockchangeflag = true;
        break;
    default:
        break;
    }
}

// Collects the anodes from nr to the end of the chain, in order, and throws if a number comes up
// twice. The first insertion succeeds, so the chain has a first element by the time the message
// uses it.
std::vector<PFS3CAnode> PFS3G::anodeChain(uint32_t nr) {
    std::vector<PFS3CAnode> chain;
    std::unordered_set<uint32_t> seen;
    while (true) {
        if (!seen.insert(nr).second)
            throw geometry("PFS3: anode chain of " + std::to_string(chain.front().nr) + " loops");
        chain.push_back(getAnode(nr));
        if (chain.back().next == 0)
            break;
        nr = chain.back().next;
    }
    return chain;
}

// ---- commit ----

void PFS3G::removeSlot(const PFS3SlotPtr& slot) {
    // This has to come first, because the tables are chosen by the block that is dropped at the
    // end. Without its block the slot may stay on the commit list: isCached rejects it and
    // writeSlot passes over it.
    forgetCachedBlock(slot);
    // Released at the commit, after the new root is written: the old tree may still use it.
    reservedtobefreed.push_back(slot->blocknr);
    if (slot->oldblocknr != 0)
        reservedtobefreed.push_back(slot->oldblocknr);
    slot->blk.reset();
}

// The listed flag keeps a slot from being queued twice, however often it changes before the
// commit.
void PFS3G::listForCommit(const PFS3SlotPtr& slot) {
    if (!slot->listed) {
        slot->listed = true;
        commitList_.push_back(slot);
    }
}

void PFS3G::markChanged(const PFS3SlotPtr& slot) {
    slot->changeflag = true;
    dirty = true;
    listForCommit(slot);
}

// The commit list may still hold slots that were removed or trimmed. A slot counts as cached only
// if the table for its kind has this same slot under its present block number.
bool PFS3G::isCached(const PFS3SlotPtr& slot) const {
    if (!slot->blk)
        return false;
    const PFS3SlotTable* table = nullptr;
    switch (slot->blk->id()) {
    case PFS3Id::anode:
        table = &anblks;
        break;
    case PFS3Id::dir:
        table = &dirblks;
        break;
    case PFS3Id::bitmap:
        table = &bmblks;
        break;
    case PFS3Id::deldir:
        table = &deldirblks;
        break;
    case PFS3Id::anodeIndex:
        table = &indexblks;
        break;
    case PFS3Id::bitmapIndex:
        table = &bmindexblks;
        break;
    case PFS3Id::superIndex:
        table = &superblks;
        break;
    case PFS3Id::extension:
        return slot == rblkextension;
    default:
        return false;
    }
    const auto it = table->find(slot->blocknr);
    return it != table->end() && it->second == slot;
}

// Returns a separate list, so callers may mark further blocks as changed, which appends to
// commitList_, while they go through it. Sorting by block number makes the writes of one kind run
// in ascending order.
std::vector<PFS3SlotPtr>
PFS3G::listedBlocksWhere(uint16_t id, const std::function<bool(const PFS3SlotPtr&)>& qualifies) const {
    std::vector<PFS3SlotPtr> chosen;
    for (const PFS3SlotPtr& slot : commitList_)
        if (slot->blk && slot->blk->id() == id && isCached(slot) && qualifies(slot))
            chosen.push_back(slot);
    std::sort(chosen.begin(), chosen.end(),
              [](const PFS3SlotPtr& a, const PFS3SlotPtr& b) { return a->blocknr < b->blocknr; });
    return chosen;
}

bool PFS3G::isEmptyDirBlock(const PFS3SlotPtr& slot) {
    auto db = slot->blk && slot->blk->id() == PFS3Id::dir ? slot->as<PFS3DirBlock>() : nullptr;
    return db && !db->entries.empty() && db->entries[0] == 0;
}

// Anode block 0 is never reported as empty, so it stays even with nothing in use.
bool PFS3G::isEmptyAnodeBlock(const PFS3SlotPtr& slot) {
    auto ab = slot->blk && slot->blk->id() == PFS3Id::anode ? slot->as<PFS3AnodeBlock>() : nullptr;
    return ab && ab->seqnr != 0 && std::all_of(ab->anodes.begin(), ab->anodes.end(), [](const PFS3Anode& a) {
               return a.blocknr == 0;
           });
}

// After a commit only the empty blocks it could not yet take out stay listed (those the last
// operation still holds): the next commit tries them again.
void PFS3G::endCommitList() {
    std::vector<PFS3SlotPtr> kept;
    for (const PFS3SlotPtr& slot : commitList_) {
        if (slot->changeflag || ((isEmptyDirBlock(slot) || isEmptyAnodeBlock(slot)) && isCached(slot)))
            kept.push_back(slot);
        else
            slot->listed = false;
    }
    commitList_ = std::move(kept);
}

// Unlinks empty directory blocks from their anode chains. The first block of a directory stays,
// and so does a block inside a longer run, because its anode cannot be dropped for one block
// alone. Blocks held under the current lock number wait for a later commit.
void PFS3G::removeEmptyDBlocks() {
    const auto empty = listedBlocksWhere(PFS3Id::dir, [&](const PFS3SlotPtr& slot) {
        auto db = slot->as<PFS3DirBlock>();
        return db && !db->entries.empty() && db->entries[0] == 0 && slot->used != locknr;
    });
    for (const PFS3SlotPtr& slot : empty) {
        // Checked again because handling an earlier block in the list may have changed this one.
        auto db = slot->as<PFS3DirBlock>();
        if (!db || db->entries.empty() || db->entries[0] != 0 || slot->used == locknr)
            continue;
        PFS3CAnode first = getAnode(db->anodenr);
        if (first.blocknr == slot->blocknr)
            continue;
        std::unordered_set<uint32_t> seen{db->anodenr};
        PFS3CAnode prev = first;
        bool found = false;
        while (prev.next != 0 && seen.insert(prev.next).second) {
            PFS3CAnode cur = getAnode(prev.next);
            if (cur.blocknr == slot->blocknr && cur.clustersize == 1) {
                // The previous anode is made to skip this one before it is released, so that the
                // chain does not lead through a free anode.
                prev.next = cur.next;
                storeAnode(prev, prev.nr);
                releaseAnode(cur.nr);
                found = true;
                break;
            }
            prev = cur;
        }
        if (found)
            removeSlot(slot);
    }
}

void PFS3G::removeEmptyABlocks() {
    const auto empty = listedBlocksWhere(PFS3Id::anode, [&](const PFS3SlotPtr& slot) {
        return isEmptyAnodeBlock(slot) && slot->used != locknr;
    });
    for (const PFS3SlotPtr& slot : empty) {
        if (!slot->blk || !isEmptyAnodeBlock(slot) || slot->used == locknr)
            continue;
        // Read before removeSlot, which detaches the block that holds the number.
        const uint32_t seqnr = slot->as<PFS3AnodeBlock>()->seqnr;
        removeSlot(slot);
        PFS3SlotPtr ib = fetchIndexBlock(seqnr / indexperblock);
        if (!ib)
            throw geometry("RemoveEmptyABlocks: index missing");
        ib->as<PFS3IndexBlock>()->index[seqnr % indexperblock] = 0;
        // The cleared entry must reach the disk in this commit, or the freed block could be
        // reused while the index on disk still names it.
        markBlockDirty(ib);
    }
}

void PFS3G::removeEmptyIBlocks() {
    for (const PFS3SlotPtr& slot :
         listedBlocksWhere(PFS3Id::anodeIndex, [](const PFS3SlotPtr&) { return true; })) {
        auto ib = slot->as<PFS3IndexBlock>();
        // An index block can only have become empty through a change, so unchanged ones are not
        // scanned. Block 0 is kept even when it is empty.
        if (!ib || !slot->changeflag || ib->seqnr == 0 || slot->used == locknr)
            continue;
        if (!std::all_of(ib->index.begin(), ib->index.end(), [](uint32_t e) { return e == 0; }))
            continue;
        const uint32_t keep = slot->oldblocknr;
        // For a block moved from 640 to 700 the table key is 700, so oldblocknr has to be 700
        // while the entry is erased. Afterwards 640 is put back, and removeSlot queues both places
        // for release.
        slot->oldblocknr = slot->blocknr; // so the table entry is dropped, not moved
        updateParentReference(slot, 0);
        slot->oldblocknr = keep;
        removeSlot(slot);
    }
}

// Works like removeEmptyIBlocks one level up and clears the entry in the extension. It has to run
// after it, since removing an index block is what can empty a super block.
void PFS3G::removeEmptySBlocks() {
    for (const PFS3SlotPtr& slot :
         listedBlocksWhere(PFS3Id::superIndex, [](const PFS3SlotPtr&) { return true; })) {
        auto sb = slot->as<PFS3IndexBlock>();
        if (!sb || !slot->changeflag || sb->seqnr == 0 || slot->used == locknr)
            continue;
        if (!std::all_of(sb->index.begin(), sb->index.end(), [](uint32_t e) { return e == 0; }))
            continue;
        const uint32_t keep = slot->oldblocknr;
        slot->oldblocknr = slot->blocknr;
        updateParentReference(slot, 0);
        slot->oldblocknr = keep;
        removeSlot(slot);
    }
}

// Writes one changed block, stamped with the root block's current datestamp. Only after the write
// is the old place queued for release and the flag cleared; if the write throws, the slot still
// counts as changed.
void PFS3G::writeSlot(const PFS3SlotPtr& slot) {
    if (!slot->changeflag || !slot->blk)
        return;
    slot->blk->datestamp = rootBlock->datestamp;
    const Bytes data = slot->blk->encode(rescluster * 512);
    if (slot->blocknr != PFS3NoBlock) {
        if (uint64_t(slot->blocknr) + rescluster > numblocks)
            throw geometry("PFS3: block " + std::to_string(slot->blocknr) + " lies outside the partition");
        device->write(data, (baseLBA + int64_t(slot->blocknr)) * 512);
    }
    if (slot->oldblocknr != 0)
        reservedtobefreed.push_back(slot->oldblocknr);
    // The place just written is now the current one, so the next change starts a new move from
    // here.
    slot->oldblocknr = 0;
    slot->changeflag = false;
}

void PFS3G::writeChangedBlocks() {
    // Kinds in the order they always went out; before the sync that precedes the root block,
    // their order does not matter for what a cut leaves.
    const auto changed = [](const PFS3SlotPtr& slot) { return slot->changeflag; };
    for (uint16_t id : {PFS3Id::dir, PFS3Id::anode, PFS3Id::anodeIndex, PFS3Id::superIndex, PFS3Id::deldir})
        for (const PFS3SlotPtr& slot : listedBlocksWhere(id, changed))
            writeSlot(slot);
    if (rblkextension)
        writeSlot(rblkextension);
    for (uint16_t id : {PFS3Id::bitmap, PFS3Id::bitmapIndex})
        for (const PFS3SlotPtr& slot : listedBlocksWhere(id, changed))
            writeSlot(slot);
}

// Brings the disk up to date with memory, or does nothing if nothing changed. Every step that
// relocates or removes blocks comes before the writes. Until the root cluster is written the old
// root still leads to the old tree, apart from blocks that had to be written in place.
void PFS3G::commitUpdate() {
    if (!dirty)
        return;
    uip = true;
    updateok = true;
    // The extension receives new values below at each commit, so it gets its new place first, like
    // any other changed block.
    if (rblkextension)
        markBlockDirty(rblkextension);
    updateFreeList();
    // The order runs from the leaves up: dropping a directory block frees an anode, which may
    // empty an anode block, then its index block, then a super block. In another order, newly
    // emptied parents would be left for a later commit.
    removeEmptyDBlocks();
    removeEmptyABlocks();
    removeEmptyIBlocks();
    removeEmptySBlocks();
    // Filled in only now, because the steps above may still allocate and so move the roving
    // position.
    if (auto ext = extension()) {
        ext->reservedRoving = res_roving;
        ext->rovingbit = uint16_t(rovingbit);
        ext->curranseqnr = curranseqnr;
        const AmigaDate d = AmigaDate::fromTimePoint(now);
        ext->volumeDate = {uint16_t(std::min<uint32_t>(d.days, 0xFFFF)), uint16_t(d.minutes),
                           uint16_t(d.ticks)};
    }

    // Everything below the root block goes to places the old tree does not use.
    writeChangedBlocks();
    device->sync();

    // The root block and the reserved-area bitmap form the root cluster and go in one write,
    // after everything they point to is durable. Places left by relocated or removed blocks
    // become free in the same write; in memory only once it succeeded.
    // The bitmap's sectors past the last changed longword are left out of that write: on disk
    // they already hold what memory does, so the write's size follows what changed, not the
    // partition.
    PFS3RootBlock& rb = *rootBlock;
    const uint32_t savedFree = rb.reservedFree;
    std::vector<std::pair<uint32_t, uint32_t>> undo;
    try {
        for (uint32_t b : reservedtobefreed)
            releaseReservedBlock(b, undo);
        Bytes cluster = rb.encode();
        if (rb.reservedBitmap) {
            const size_t longs = rb.reservedBitmap->bitmap.size();
            // The 12-byte header plus the longwords are rounded up to whole sectors. With 300
            // longwords the full size is 1536 bytes; if only the first 10 may have changed, 512
            // are written. Even with no change the first bitmap sector goes out.
            const size_t size = (12 + 4 * longs + 511) / 512 * 512;
            if (512 + size > size_t(rb.rblkCluster) * 512)
                throw geometry("PFS3: reserved bitmap does not fit the root cluster");
            const size_t changed = std::min<size_t>(longs, reservedBitmapChangedEnd);
            const Bytes bm = rb.reservedBitmap->encode(std::min(size, (12 + 4 * changed + 511) / 512 * 512));
            cluster.insert(cluster.end(), bm.begin(), bm.end());
        }
        device->write(cluster, (baseLBA + 2) * 512);
        device->sync();
    } catch (...) {
        // Taken back in reverse: if two releases changed the same longword, the older value is
        // restored last and wins. The queue itself is not cleared, so the next commit tries the
        // releases again.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            rb.reservedBitmap->bitmap[it->first] = it->second;
        rb.reservedFree = savedFree;
        throw;
    }
    // Reached only after the final sync, when disk and memory agree on the reserved bitmap.
    // Clearing the queue any earlier would lose the pending releases if the write failed.
    reservedBitmapChangedEnd = 0;
    reservedtobefreed.clear();
    endCommitList();
    // Blocks written by the next commit then carry a higher stamp than those of this one.
    rb.datestamp += 1;
    rootblockchangeflag = false;
    dirty = false;
    uip = false;
}

} // namespace DiskKit
