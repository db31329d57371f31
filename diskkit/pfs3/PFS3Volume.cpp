/*
 * Mounts one PFS3 partition of a block device and reads, writes, copies and extracts its files,
 * directories and links. A path is resolved component by component from anode 5, the root
 * directory, by walkDirectory; the finders return a FoundEntry (decoded entry, cached block slot,
 * byte offset) that the entry-editing methods then act on. All of them share the volume state in
 * g_, so an edit changes cached blocks, anodes and free counters first. File contents go straight
 * to newly allocated blocks, while the directory tree that names them is handed over by commitNow.
 * A public change therefore starts with beginChange, resolves its path, edits, and usually ends in
 * commitNow or commitOrDefer.
 */
#include "diskkit/pfs3/PFS3Volume.hpp"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "diskkit/device/AmigaDate.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/HostFileChange.hpp"
#include "diskkit/formats/UaeMetafile.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "diskkit/volume/CopySource.hpp"
#include "diskkit/volume/HostCopyReport.hpp"
#include "diskkit/volume/HostCopySupport.hpp"
#include "diskkit/volume/HostExtraction.hpp"
#include "diskkit/volume/HostPathResolver.hpp"

namespace DiskKit {

namespace {
AmigaDiskError geometryError(const std::string& reason) {
    return AmigaDiskError::invalidGeometry(reason);
}

// Only the 26 capital letters move, so 'Q' becomes 'q' while digits, punctuation and bytes above
// 127 come back as they are.
char asciiFolded(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Must agree with foldedKey: findEntry first asks mayHoldName, which compares keys, and only then
// compares names here. Two names that matched here but had different keys would make an existing
// entry impossible to find.
bool namesMatch(const std::string& a, const std::string& b) {
    // Most names are ASCII, where case folding is the plain one; only the others need ICU.
    if (isPlainASCII(a) && isPlainASCII(b))
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return asciiFolded(x) == asciiFolded(y);
               });
    // One non-ASCII name is enough to send both through ICU's full case folding, which can change
    // the length: "Straße" and "STRASSE" match, since ß folds to "ss". That is why no size check
    // is made on this path.
    const auto ua = icu::UnicodeString::fromUTF8(a);
    const auto ub = icu::UnicodeString::fromUTF8(b);
    return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

// The key under which the volume finds a name: two host names with the same key would land on
// one entry, the second silently replacing the first.
std::string foldedKey(const std::string& name) {
    // The short cut gives the same key as the ICU path would for an ASCII name, so keys from both
    // paths can be mixed in one set: "STRASSE" from here and "Straße" from below both give
    // "strasse".
    if (isPlainASCII(name)) {
        std::string out = name;
        std::transform(out.begin(), out.end(), out.begin(), asciiFolded);
        return out;
    }
    auto u = icu::UnicodeString::fromUTF8(name);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Walks longer than this many directory blocks or anodes only happen on a damaged volume.
constexpr size_t stepLimit = 1u << 22;
} // namespace

// Checks the geometry, claims the sector range, reads the boot block, root block, reserved bitmap
// and optional extension, and only then sets up the volume state. Each structure is checked before
// a number taken from it is used to find the next one, so that order matters.
PFS3Volume::PFS3Volume(BlockDevicePtr device, int64_t baseLBA, uint64_t sectors, uint32_t numBuffers) {
    // Keeps (baseLBA + sectors) * 512 inside a signed 64-bit number. Sectors is limited to 32 bits
    // first, so the subtraction on the right cannot wrap, and the later narrowing to uint32_t
    // loses nothing.
    if (sectors == 0 || sectors > 0xFFFFFFFFull || baseLBA < 0 ||
        uint64_t(baseLBA) > uint64_t(INT64_MAX / 512) - sectors)
        throw geometryError("PFS3: partition geometry out of range");
    // A partition table that promises more than the image holds (a cut-off image, a wrong RDB on
    // a card) must not let writes land past the end of what the user gave.
    const int64_t end = (baseLBA + int64_t(sectors)) * 512;
    if (device->size() < end)
        throw AmigaDiskError::imageTooSmall(end, device->size());
    writerClaim_ = device->claimWritableRange(baseLBA * 512, int64_t(sectors) * 512);
    // The device pointer is moved away here, so from this line on the device is reached through
    // g.device.
    g_ = std::make_unique<PFS3G>(std::move(device), baseLBA, uint32_t(sectors));
    PFS3G& g = *g_;
    g.numBuffers = numBuffers;
    const Bytes boot = g.device->read(baseLBA * 512, 512);
    if (readBE32(boot, 0) != PFS3DiskType)
        throw AmigaDiskError::unsupportedDosType(readBE32(boot, 0));
    // The root block is read from sector 2 of the partition and the reserved bitmap below from
    // sector 3, both relative to baseLBA.
    auto root = std::make_shared<PFS3RootBlock>(g.device->read((baseLBA + 2) * 512, 512));
    if (root->diskType != PFS3DiskType || root->reservedBlksize != 1024 ||
        (root->options & PFS3Option::largeFile))
        throw AmigaDiskError::unsupportedDosType(root->diskType);
    g.rootBlock = root;
    // Two 512-byte sectors make one reserved block, which follows from the size of 1024 that the
    // check above insists on.
    g.rescluster = 2;
    // Without the first half of this check the unsigned subtraction in the next step would wrap to
    // a huge block count.
    if (root->lastReserved < root->firstReserved || root->lastReserved >= g.numblocks)
        throw geometryError("PFS3: reserved area does not fit the partition");
    const uint32_t n = (root->lastReserved - root->firstReserved + 1) / g.rescluster;
    // Rounds the bitmap's bytes up to whole sectors. With reserved sectors 2 to 8193, n is 8192 /
    // 2 = 4096, so 4 * 128 + 16 = 528 bytes become 1024, and the bitmap block is told to hold 4096
    // / 32 + 1 = 129 longwords.
    const uint64_t length = (4ull * (n / 32) + 16 + 511) / 512 * 512;
    root->reservedBitmap =
        std::make_shared<PFS3BitmapBlock>(g.device->read((baseLBA + 3) * 512, int64_t(length)), n / 32 + 1);
    // Both the block number and the option bit must be set before an extension is read. A volume
    // without one mounts normally, but a named extension that cannot be read or has another id
    // stops the mount.
    if (root->extension != 0 && (root->options & PFS3Option::extension)) {
        PFS3BlockPtr ext = g.readReservedBlock(root->extension);
        if (!ext || ext->id() != PFS3Id::extension)
            throw geometryError("PFS3: rootblock extension invalid");
        g.rblkextension = g.newSlot(root->extension, ext);
    }
    g.initVolumeState(false);
    root->options |= PFS3Option::datestamp;
    // The new datestamp is set in memory here, and the dirty flag marks the volume as having
    // something to commit.
    root->datestamp += 1;
    g.dirty = true;
}

// Turns cylinder geometry into a start sector and a length. With 32 blocks per track and 4
// surfaces a cylinder has 128 sectors, so cylinders 2 to 101 give 100 * 128 = 12800 sectors
// starting at 256; in a slice at sector 2048 the partition starts at 2304.
PFS3Volume::Extent PFS3Volume::extentOf(int64_t sliceStartLBA, const PartitionBlock& partition) {
    const uint64_t perCyl = uint64_t(partition.blocksPerTrack) * partition.surfaces;
    // A high cylinder below the low one would wrap the count, and a zero cylinder size would give
    // an empty partition. Holding the cylinder size to 32 bits keeps its product with a 32-bit
    // cylinder count within 64 bits.
    if (partition.highCyl < partition.lowCyl || perCyl == 0 || perCyl > 0xFFFFFFFFull)
        throw geometryError("PFS3: invalid partition geometry");
    const uint64_t sectors = perCyl * (uint64_t(partition.highCyl) - partition.lowCyl + 1);
    const uint64_t start = perCyl * partition.lowCyl;
    // Compares by subtraction, so the sum of slice and start cannot overflow before it has been
    // checked.
    if (sliceStartLBA < 0 || start > uint64_t(INT64_MAX / 512) - uint64_t(sliceStartLBA))
        throw geometryError("PFS3: invalid partition geometry");
    return {sliceStartLBA + int64_t(start), sectors};
}

PFS3Volume::PFS3Volume(BlockDevicePtr device, int64_t sliceStartLBA, const PartitionBlock& partition)
    : PFS3Volume(std::move(device), extentOf(sliceStartLBA, partition), partition.numBuffer) {}

// Finds the slice that holds the RDB, scans it, and looks the partition up by name. The DOS type
// in the partition entry is checked here before the volume is built; the constructor then checks
// the type in the boot and root blocks themselves.
std::shared_ptr<PFS3Volume> PFS3Volume::open(const BlockDevicePtr& device, const std::string& partitionName,
                                             std::optional<int64_t> sliceStartLBA) {
    const int64_t slice = resolveRDBSliceLBA(*device, sliceStartLBA);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, slice);
    const PartitionBlock* partition = rdb.findPartition(partitionName);
    if (!partition)
        throw AmigaDiskError::partitionNotFound(partitionName);
    if (!KnownDosType::isPFS3(partition->dosType))
        throw AmigaDiskError::unsupportedDosType(partition->dosType);
    return std::make_shared<PFS3Volume>(device, slice, *partition);
}

std::shared_ptr<PFS3Volume> PFS3Volume::open(const std::filesystem::path& imageURL,
                                             const std::string& partitionName,
                                             std::optional<int64_t> sliceStartLBA) {
    return open(BlockDevice::open(imageURL, 512, false), partitionName, sliceStartLBA);
}

// ---------------------------------------------------------------- directory engine

template <typename Visit> void PFS3Volume::walkDirectory(uint32_t dirAnode, Visit visit) {
    // Calls visit for each entry in chain order and stops as soon as it returns true. Visit also
    // gets the cached slot and the byte offset, which callers keep to edit the entry later. A
    // visitor must not insert or remove entries, because the walk goes on from the offset and
    // length it has already decoded.
    PFS3G& g = *g_;
    PFS3CAnode a = g.getAnode(dirAnode);
    // Two guards against damaged chains: the set catches an anode that comes up twice, and steps
    // counts blocks and anode hops together against stepLimit.
    std::unordered_set<uint32_t> seenAnodes{dirAnode};
    size_t steps = 0;
    uint64_t k = 0;
    while (true) {
        // The first block of the directory is read even from an empty run.
        if (k < a.clustersize || (k == 0 && steps == 0)) {
            // The sum is formed in 64 bits, so a damaged block number near the 32-bit limit cannot
            // wrap round to a valid block. An out-of-range or unreadable block ends the walk
            // quietly, and the caller sees the entries found so far.
            const uint64_t b = uint64_t(a.blocknr) + k;
            if (b >= g.numblocks || ++steps > stepLimit)
                return;
            PFS3SlotPtr slot = g.loadDirBlock(uint32_t(b));
            auto db = slot ? slot->as<PFS3DirBlock>() : nullptr;
            if (!db)
                return;
            size_t o = 0;
            // Entries lie back to back, each giving its own length in next; decodeDirEntry
            // returning nothing marks the end of the block.
            while (auto e = decodeDirEntry(db->entries, o, g.dirextension)) {
                if (visit(*e, slot, o))
                    return;
                o += e->next;
            }
        }
        ++k;
        // Moves to the next anode once the run is used up: with a run of 3 blocks, k takes 0, 1
        // and 2, and at 3 the following anode is loaded with k back at 0. The loop also passes
        // over empty runs in the middle of the chain.
        while (k >= a.clustersize) {
            if (a.next == 0)
                return;
            if (!seenAnodes.insert(a.next).second || ++steps > stepLimit)
                throw geometryError("PFS3: directory anode chain loops at " + std::to_string(a.next));
            a = g.getAnode(a.next);
            k = 0;
            if (a.clustersize > 0)
                break;
        }
    }
}

// Descends one component at a time and returns the anode of the last one; an empty path gives the
// root. Only real directories are entered, so a link to a directory on the way fails with
// notADirectory.
uint32_t PFS3Volume::directoryAnode(const std::string& path) {
    const auto parts = splitPathComponents(path);
    uint32_t current = 5;
    for (const auto& part : parts) {
        std::optional<PFS3DirEntry> hit;
        walkDirectory(current, [&](const PFS3DirEntry& e, const PFS3SlotPtr& slot, size_t) {
            if (!namesMatch(e.name, part))
                return false;
            // Stamps the block with the lock number that the current operation got from
            // advanceLock.
            slot->used = g_->locknr;
            hit = e;
            return true;
        });
        if (!hit)
            throw AmigaDiskError::pathNotFound(path);
        if (hit->type != PFS3EntryType::directory)
            throw AmigaDiskError::notADirectory(path);
        current = hit->anode;
    }
    return current;
}

// Splits a path for operations on an entry: "a/b/c" gives the anode of "a/b" and the name "c". The
// parent must exist, the name itself need not. The root has no parent entry, so an empty path is
// refused.
std::pair<uint32_t, std::string> PFS3Volume::parentAnodeAndName(const std::string& path) {
    const auto parts = splitPathComponents(path);
    if (parts.empty())
        throw AmigaDiskError::pathNotFound(path);
    return {directoryAnode(joinPathComponents(parts, parts.size() - 1)), parts.back()};
}

// Answers "surely not here" without walking the directory again. The first question about a
// directory collects the folded names of all its entries, and later ones look in that set. Names
// are not taken out when entries go, so true only means that a walk is worth it. False can be
// relied on only as long as every stored entry is reported through noteEntryName.
bool PFS3Volume::mayHoldName(uint32_t dirAnode, const std::string& name) {
    auto known = directoryNames_.find(dirAnode);
    if (known == directoryNames_.end()) {
        std::unordered_set<std::string> names;
        walkDirectory(dirAnode, [&](const PFS3DirEntry& e, const PFS3SlotPtr&, size_t) {
            names.insert(foldedKey(e.name));
            return false;
        });
        known = directoryNames_.emplace(dirAnode, std::move(names)).first;
    }
    return known->second.count(foldedKey(name)) != 0;
}

// Must follow each encodeDirEntry into a directory block, or mayHoldName would deny a name that is
// there. The name is decoded back from the block, so the set holds what was really stored. If it
// cannot be decoded the whole set is dropped and built afresh at the next question. A directory
// without a set needs nothing.
void PFS3Volume::noteEntryName(uint32_t dirAnode, const Bytes& entries, size_t offset) {
    auto known = directoryNames_.find(dirAnode);
    if (known == directoryNames_.end())
        return;
    if (auto stored = decodeDirEntry(entries, offset, g_->dirextension))
        known->second.insert(foldedKey(stored->name));
    else
        directoryNames_.erase(known);
}

// Returns a copy of the entry with its place in the cached block. The place holds only until an
// entry is removed from that block, because removeEntry shifts those behind it; look the name up
// again after such a change.
std::optional<PFS3Volume::FoundEntry> PFS3Volume::findEntry(const std::string& name, uint32_t dirAnode) {
    if (!mayHoldName(dirAnode, name))
        return std::nullopt;
    std::optional<FoundEntry> found;
    walkDirectory(dirAnode, [&](const PFS3DirEntry& e, const PFS3SlotPtr& slot, size_t o) {
        if (!namesMatch(e.name, name))
            return false;
        slot->used = g_->locknr;
        found = FoundEntry{e, slot, o};
        return true;
    });
    return found;
}

// Always walks the directory, as the name cache knows nothing of anodes. linkNotMade uses it to
// learn the name of the object a hard link stands for.
std::optional<PFS3Volume::FoundEntry> PFS3Volume::findEntryByAnode(uint32_t anode, uint32_t dirAnode) {
    std::optional<FoundEntry> found;
    walkDirectory(dirAnode, [&](const PFS3DirEntry& e, const PFS3SlotPtr& slot, size_t o) {
        if (e.anode != anode)
            return false;
        slot->used = g_->locknr;
        found = FoundEntry{e, slot, o};
        return true;
    });
    return found;
}

// Puts the entry behind the last one in the first block with room, or adds a new block at the
// front of the directory. It does not look for an equal name, so callers check for that first.
// Existing entries keep their offsets, which replaceEntry depends on.
PFS3Volume::FoundEntry PFS3Volume::addEntry(const PFS3DirEntry& entry, uint32_t dirAnode) {
    PFS3G& g = *g_;
    // The entry area of a directory block: the 1024 bytes of a reserved block less 20, so 1004.
    const size_t L = g.reservedBlksize() - 20;
    const size_t s = dirEntrySize(entry, g.dirextension);
    // Whether every block of the directory is known to lack room for this entry.
    bool sawAll = false;
    PFS3SlotPtr lastSlot;
    // The blocks of the directory in walk order; the first with room takes the entry. A directory
    // grows at the front of its chain, so room is nearly always in its first block: the chain is
    // followed only as far as that, not built whole for every entry. Once the front block is
    // full, the blocks behind it are looked at only while they may have room for this entry.
    {
        PFS3CAnode a = g.getAnode(dirAnode);
        bool frontOnly = false;
        // The hint says that no block behind this front had room for an entry of entrySize bytes.
        // With 40 recorded, an entry of 44 bytes needs to try only the front, while one of 30
        // might still fit further back and walks the chain.
        if (const auto hint = fullBehindFront_.find(dirAnode);
            hint != fullBehindFront_.end() && a.clustersize == 1 && s >= hint->second.entrySize) {
            // The hint counts only while the same slot object is still the front block. If the
            // slot has been dropped from memory or another block has become the front, the whole
            // chain is searched again.
            const PFS3SlotPtr front = hint->second.front.lock();
            frontOnly = front && g.loadDirBlock(a.blocknr) == front;
        }
        std::unordered_set<uint32_t> seen{dirAnode};
        size_t visited = 0;
        bool first = true;
        bool unreadable = false;
        while (!unreadable) {
            for (uint32_t k = 0; k < std::max<uint32_t>(a.clustersize, first ? 1 : 0) && visited < stepLimit;
                 ++k, ++visited) {
                PFS3SlotPtr slot = g.loadDirBlock(a.blocknr + k);
                auto db = slot ? slot->as<PFS3DirBlock>() : nullptr;
                if (!db) {
                    unreadable = true;
                    break;
                }
                lastSlot = slot;
                // The first byte of an entry is its length, so adding lengths leads to the zero
                // byte behind the last entry, where a new one can start.
                size_t h = 0;
                while (h < db->entries.size() && db->entries[h] != 0)
                    h += db->entries[h];
                // Leaves at least one zero byte behind the entry to end the list. With L at 1004
                // and an entry of 40 bytes, h may be at most 962: 962 + 40 + 1 = 1003 is below
                // 1004, while 963 is refused.
                if (h + s + 1 < L && h + s <= db->entries.size()) {
                    encodeDirEntry(entry, db->entries, h, g.dirextension);
                    noteEntryName(dirAnode, db->entries, h);
                    slot->used = g.locknr;
                    g.markBlockDirty(slot);
                    FoundEntry f{entry, slot, h};
                    // The caller's entry may carry no length or an old one. removeEntry and
                    // replaceEntry take the size from next, so it is set to what was just encoded.
                    f.entry.next = uint8_t(s);
                    return f;
                }
            }
            first = false;
            if (frontOnly || a.next == 0) {
                // Also true when only the front was tried, since the hint already vouches for the
                // blocks behind it. A block that could not be read or a walk cut short proves
                // nothing, and neither does the looping chain below.
                sawAll = !unreadable && visited < stepLimit;
                break;
            }
            if (!seen.insert(a.next).second || visited >= stepLimit)
                break;
            a = g.getAnode(a.next);
        }
    }
    if (!lastSlot)
        throw geometryError("PFS3: directory chain unreadable");
    // The new block takes its parent from a block of the same directory that has just been read,
    // which is why at least one readable block is required.
    const uint32_t parent = lastSlot->as<PFS3DirBlock>()->parent;
    const uint32_t B = g.allocateReservedBlock();
    if (B == 0)
        throw geometryError("PFS3: disk full extending directory");
    // The new block goes in front while the directory keeps its anode number, which its own entry
    // in the parent uses. If anode 50 is a run of 1 at block 900 with no next, and B is 1200 and M
    // is 51, then 51 takes over the run at 900 and 50 becomes a run of 1 at 1200 with next 51.
    PFS3CAnode head = g.getAnode(dirAnode);
    const uint32_t M = g.allocateAnode(head.next != 0 ? head.next : dirAnode);
    if (M == 0) {
        // The reserved block is already taken at this point, so it is queued to be given back.
        g.reservedtobefreed.push_back(B);
        throw geometryError("PFS3: disk full extending directory");
    }
    PFS3CAnode moved{head.clustersize, head.blocknr, head.next, M};
    // The old head is stored under its new number before the directory's anode is overwritten; the
    // other way round, a failure in between would cut off all the existing entries.
    g.storeAnode(moved, M);
    auto slot = g.newSlot(B, std::make_shared<PFS3DirBlock>(dirAnode, parent, L));
    g.markChanged(slot);
    slot->used = g.locknr;
    g.dirblks[B] = slot;
    PFS3CAnode first{1, B, M, dirAnode};
    g.storeAnode(first, dirAnode);
    auto db = slot->as<PFS3DirBlock>();
    encodeDirEntry(entry, db->entries, 0, g.dirextension);
    noteEntryName(dirAnode, db->entries, 0);
    // Every block behind the new front had no room for an entry of this size (or a larger one).
    if (sawAll)
        fullBehindFront_[dirAnode] = {slot, s};
    else
        fullBehindFront_.erase(dirAnode);
    FoundEntry f{entry, slot, 0};
    f.entry.next = uint8_t(s);
    return f;
}

// Closes the gap left by the entry. Its name stays in the directory's name set, which mayHoldName
// allows for, and a block that becomes empty stays in the chain.
void PFS3Volume::removeEntry(const FoundEntry& found) {
    auto db = found.dirblock->as<PFS3DirBlock>();
    if (!db)
        return;
    Bytes& area = db->entries;
    const size_t o = found.entryOffset;
    const size_t l = found.entry.next;
    // Checked before erasing, since a range that ran past the end of the area would be undefined
    // behaviour.
    if (o + l > area.size())
        throw geometryError("PFS3: entry outside its directory block");
    area.erase(area.begin() + ptrdiff_t(o), area.begin() + ptrdiff_t(o + l));
    // Keeps the area at its full size and its tail zero. Removing 40 bytes at offset 100 moves the
    // bytes from 140 down to 100 and adds 40 zeros at the end.
    area.insert(area.end(), l, 0);
    // This block may now have room, so the claim that the blocks behind the front are full no
    // longer holds.
    fullBehindFront_.erase(db->anodenr);
    found.dirblock->used = g_->locknr;
    g_->markBlockDirty(found.dirblock);
}

// Overwrites the entry where it lies. A different size is refused, because a longer entry would
// run into its neighbour and a shorter one would leave stray bytes where the next entry is
// expected.
void PFS3Volume::rewriteEntry(const FoundEntry& found, const PFS3DirEntry& entry) {
    auto db = found.dirblock->as<PFS3DirBlock>();
    if (!db)
        return;
    if (dirEntrySize(entry, g_->dirextension) != found.entry.next)
        throw geometryError("PFS3: rewritten entry changes size");
    encodeDirEntry(entry, db->entries, found.entryOffset, g_->dirextension);
    noteEntryName(db->anodenr, db->entries, found.entryOffset);
    g_->markBlockDirty(found.dirblock);
}

// Adds the changed entry before the old one goes, so a full directory never loses it. When
// the directory cannot grow, an entry that is not larger than before takes the old one's room.
void PFS3Volume::replaceEntry(const FoundEntry& old, const PFS3DirEntry& entry, uint32_t dirAnode) {
    // The same encoded size needs no move, so the offset in old stays valid and the directory does
    // not grow.
    if (dirEntrySize(entry, g_->dirextension) == old.entry.next) {
        rewriteEntry(old, entry);
        return;
    }
    try {
        addEntry(entry, dirAnode);
    } catch (const AmigaDiskError& e) {
        // If the old entry has 40 bytes and the new one 36, removing the old one is sure to make
        // room in its block. With 44 bytes that is not certain, so the error goes on to the caller
        // and the old entry stays untouched.
        if (dirEntrySize(entry, g_->dirextension) > old.entry.next)
            throw;
        removeEntry(old);
        addEntry(entry, dirAnode);
        return;
    }
    // The place in old still holds here, as addEntry only writes behind existing entries or into a
    // new block.
    removeEntry(old);
}

// Follows the anode chain and joins its runs until size bytes are gathered. If the chain ends
// sooner, the result is shorter than size and no error is raised, so callers that need the full
// length must compare it themselves.
Bytes PFS3Volume::readAnodeData(uint32_t anode, uint32_t size) {
    Bytes out;
    if (size == 0)
        return out;
    PFS3G& g = *g_;
    // A size beyond the whole partition is damage, not a file: refuse it before allocating.
    if (uint64_t(size) > uint64_t(g.numblocks) * 512)
        throw geometryError("PFS3: file size " + std::to_string(size) + " exceeds the partition");
    out.reserve(size);
    std::unordered_set<uint32_t> seen{anode};
    PFS3CAnode a = g.getAnode(anode);
    while (out.size() < size) {
        // An anode without a real run adds no bytes, but its next link is still followed.
        if (a.blocknr != 0 && a.blocknr != PFS3NoBlock && a.clustersize != 0) {
            // Never more than the file still needs: a damaged cluster size must not allocate.
            const uint64_t want = std::min<uint64_t>(uint64_t(a.clustersize) * 512, size - out.size());
            // For a file of 1300 bytes in a run of 4 blocks, want is 1300 rather than 2048 and
            // sectors is 3, so only the blocks really used must lie inside the partition.
            const uint64_t sectors = (want + 511) / 512;
            // File data lies at or after bitmapstart. A lower block number would point into the
            // reserved area and return file system structures as file contents.
            if (a.blocknr < g.bitmapstart || uint64_t(a.blocknr) + sectors > g.numblocks)
                throw geometryError("PFS3: data run at " + std::to_string(a.blocknr) +
                                    " lies outside the data area");
            Bytes part = g.device->read((g.baseLBA + int64_t(a.blocknr)) * 512, int64_t(want));
            out.insert(out.end(), part.begin(), part.end());
        }
        if (a.next == 0)
            break;
        if (!seen.insert(a.next).second)
            throw geometryError("PFS3: anode chain loops at " + std::to_string(a.next));
        a = g.getAnode(a.next);
    }
    if (out.size() > size)
        out.resize(size);
    return out;
}

// ---------------------------------------------------------------- reading

PFS3Entry PFS3Volume::toEntry(const PFS3DirEntry& e) const {
    PFS3Entry out;
    out.name = e.name;
    out.isDirectory = e.type == PFS3EntryType::directory;
    out.byteSize = int64_t(e.fsize);
    // The low eight protection bits are stored in the entry itself and the higher ones in its
    // extra fields; setProtection splits them the same way.
    out.protection = uint32_t(e.protection) | e.extraFields.prot;
    out.creationDay = e.creationDay;
    out.creationMinute = e.creationMinute;
    out.creationTick = e.creationTick;
    out.comment = e.comment;
    if (e.type == PFS3EntryType::softLink)
        out.link = AmigaLinkKind::soft;
    else if (e.type == PFS3EntryType::hardLinkFile)
        out.link = AmigaLinkKind::hardFile;
    else if (e.type == PFS3EntryType::hardLinkDir)
        out.link = AmigaLinkKind::hardDirectory;
    return out;
}

// Gives the entries in the order they lie in the directory blocks, unsorted. Links are listed as
// themselves and not followed.
std::vector<PFS3Entry> PFS3Volume::listDirectory(const std::string& path) {
    g_->advanceLock();
    const uint32_t d = directoryAnode(path);
    std::vector<PFS3Entry> out;
    walkDirectory(d, [&](const PFS3DirEntry& e, const PFS3SlotPtr&, size_t) {
        out.push_back(toEntry(e));
        return false;
    });
    return out;
}

std::vector<AmigaVolumeEntry> PFS3Volume::listEntries(const std::string& path) {
    std::vector<AmigaVolumeEntry> out;
    for (const PFS3Entry& e : listDirectory(path)) {
        AmigaVolumeEntry v;
        v.name = e.name;
        v.isDirectory = e.isDirectory;
        v.byteSize = e.byteSize;
        v.protection = e.protection;
        if (e.creationDay || e.creationMinute || e.creationTick)
            v.modified = AmigaDate(e.creationDay, e.creationMinute, e.creationTick).timePoint();
        v.comment = e.comment;
        v.link = e.link;
        out.push_back(std::move(v));
    }
    return out;
}

// Depth first, with a directory listed before its contents and each path starting with the path
// asked for: "a" may give "a/b" and then "a/b/c". Links to directories are not entered, as
// isDirectory is set for real directories only. The depth limit of 256 ends the descent on a
// damaged tree that loops.
std::vector<std::string> PFS3Volume::listRecursive(const std::string& path) {
    const auto parts = splitPathComponents(path);
    const std::string joined = joinPathComponents(parts, parts.size());
    std::vector<std::string> out;
    std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
        if (depth > 256)
            throw geometryError("PFS3: directories nested too deeply");
        for (const PFS3Entry& e : listDirectory(dir)) {
            const std::string child = dir.empty() ? e.name : dir + "/" + e.name;
            out.push_back(child);
            if (e.isDirectory)
                walk(child, depth + 1);
        }
    };
    walk(joined, 0);
    return out;
}

Bytes PFS3Volume::readFile(const std::string& path) {
    g_->advanceLock();
    auto [p, name] = parentAnodeAndName(path);
    auto found = findEntry(name, p);
    if (!found || found->entry.type == PFS3EntryType::directory)
        throw AmigaDiskError::pathNotFound(path);
    const PFS3DirEntry& e = found->entry;
    uint32_t anode = 0;
    // A hard link to a file is read through the anode in its link field, which is that of the
    // object. Soft links, directory links and file links without an object leave anode at 0 and
    // are refused below.
    if (e.type == PFS3EntryType::hardLinkFile && e.extraFields.link != 0)
        anode = e.extraFields.link;
    else if (e.type != PFS3EntryType::softLink && e.type != PFS3EntryType::hardLinkDir &&
             e.type != PFS3EntryType::hardLinkFile)
        anode = e.anode;
    if (anode == 0)
        throw AmigaDiskError::unsupportedOperation("reading through a PFS3 link is not supported");
    // The length comes from the entry that was found, so a hard link is read with the size stored
    // in the link's own entry.
    return readAnodeData(anode, e.fsize);
}

std::string PFS3Volume::readSoftLink(const std::string& path) {
    g_->advanceLock();
    auto [p, name] = parentAnodeAndName(path);
    auto found = findEntry(name, p);
    if (!found || found->entry.type != PFS3EntryType::softLink)
        throw AmigaDiskError::notAFile(path);
    return linkNotMade(found->entry, path).target;
}

// Describes a link for the extraction log and for readSoftLink. The final flag is true for a soft
// link, whose target is text, and false for a hard link, where only the object's name is given.
HostLinkNotMade PFS3Volume::linkNotMade(const PFS3DirEntry& e, const std::string& amigaPath) {
    if (e.type == PFS3EntryType::softLink) {
        // The target text is stored as file data. It is cut at the first zero byte, so padding
        // after the text does not end up in the path.
        Bytes data = readAnodeData(e.anode, e.fsize);
        if (auto z = std::find(data.begin(), data.end(), 0); z != data.end())
            data.erase(z, data.end());
        return {amigaPath, latin1ToUtf8(data), true};
    }
    // A folder link's own anode records the folder that holds the object it names.
    const auto object = findEntryByAnode(e.extraFields.link, g_->getAnode(e.anode).blocknr);
    // An object that cannot be found in its folder gives an empty name instead of an error, so the
    // link can still be reported.
    return {amigaPath, object ? object->entry.name : std::string(), false};
}

AmigaVolumeInfo PFS3Volume::volumeInfo() {
    g_->advanceLock();
    if (!g_->rootBlock)
        throw geometryError("PFS3: volume not mounted");
    // The root block and numblocks count 512-byte sectors, so both are turned into bytes: 2048
    // free blocks are reported as 1048576.
    return {g_->rootBlock->diskName, int64_t(g_->numblocks) * 512, int64_t(g_->rootBlock->blocksFree) * 512};
}

// All zero: the entry has no date.
static std::optional<AmigaTimePoint> dateOf(const PFS3DirEntry& e) {
    if (!e.creationDay && !e.creationMinute && !e.creationTick)
        return std::nullopt;
    return AmigaDate(e.creationDay, e.creationMinute, e.creationTick).timePoint();
}

// Handles three cases: a single link is only reported, a single file is written to exactly
// hostURL, and a directory or the root is unpacked into hostURL as a folder. Errors for a single
// file go straight to the caller, while those inside a directory pass through the log.
void PFS3Volume::extractToHost(const std::string& amigaPath, const std::filesystem::path& hostURL) {
    g_->advanceLock();
    HostExtractionLog log;
    std::unordered_set<uint32_t> visited;
    const auto parts = splitPathComponents(amigaPath);
    const std::string joined = joinPathComponents(parts, parts.size());
    uint32_t directory = 5;
    if (!parts.empty()) {
        const uint32_t parent = directoryAnode(joinPathComponents(parts, parts.size() - 1));
        const auto found = findEntry(parts.back(), parent);
        if (!found)
            throw AmigaDiskError::pathNotFound(amigaPath);
        const PFS3DirEntry& e = found->entry;
        if (e.type != PFS3EntryType::directory) {
            if (e.type == PFS3EntryType::softLink || e.type == PFS3EntryType::hardLinkDir) {
                // Asked for one link, nothing is written: the caller must hear why.
                log.skipLink(linkNotMade(e, joined));
                log.finish();
                return;
            }
            // The data is read before any host folder is made, so a file that cannot be read
            // leaves nothing behind on the host.
            const Bytes data = readFile(amigaPath);
            if (hostURL.has_parent_path())
                makeHostFolder(hostURL.parent_path());
            writeHostFile(hostURL, data, dateOf(e));
            return;
        }
        directory = e.anode;
    }
    makeHostFolder(hostURL);
    extractDirectory(directory, joined, hostURL, log, visited, 0);
    log.finish();
}

// Walks by anode, never by path: on a damaged volume a name may hold "/" and could not be
// looked up again by a joined path.
void PFS3Volume::extractDirectory(uint32_t dirAnode, const std::string& amigaFolder,
                                  const std::filesystem::path& hostFolder, HostExtractionLog& log,
                                  std::unordered_set<uint32_t>& visited, int depth) {
    // The set covers the whole extraction, not just the folders above this one, so a directory
    // named by two entries is unpacked at the first and logged as skipped at the second.
    if (depth > 256 || !visited.insert(dirAnode).second) {
        log.skip(amigaFolder, "directory tree loops or is nested too deeply");
        return;
    }
    // Declared outside the guarded step, so entries collected before a walk broke off are still in
    // the list for the loop below.
    std::vector<PFS3DirEntry> list;
    extractEntrySafely(log, amigaFolder, [&] {
        walkDirectory(dirAnode, [&](const PFS3DirEntry& e, const PFS3SlotPtr&, size_t) {
            list.push_back(e);
            return false;
        });
    });
    for (const PFS3DirEntry& e : list) {
        const std::string amigaPath = joinAmigaPath(amigaFolder, e.name);
        extractEntrySafely(log, amigaPath, [&] {
            if (e.type == PFS3EntryType::directory) {
                // The host path comes from the log and not from joining the names, and the
                // folder's children are then placed below that path.
                const auto target = log.place(amigaFolder, e.name, hostFolder);
                makeHostFolder(target);
                extractDirectory(e.anode, amigaPath, target, log, visited, depth + 1);
                return;
            }
            // The host tree gets files and folders only; a link is told as one, with what it names.
            if (e.type == PFS3EntryType::softLink || e.type == PFS3EntryType::hardLinkDir) {
                log.skipLink(linkNotMade(e, amigaPath));
                return;
            }
            uint32_t anode = e.anode;
            if (e.type == PFS3EntryType::hardLinkFile)
                anode = e.extraFields.link;
            if (anode == 0)
                return;
            // Reading comes before log.place, so a file with damaged data does not take a place in
            // the host folder.
            const Bytes data = readAnodeData(anode, e.fsize);
            writeHostFile(log.place(amigaFolder, e.name, hostFolder), data, dateOf(e));
        });
    }
}

// ---------------------------------------------------------------- writing

void PFS3Volume::checkName(const std::string& name) const {
    // The limit counts Latin-1 bytes, not UTF-8 ones, so "ü" counts once. The bound itself is
    // excluded: with fnsize 32 a name may have 31 characters.
    if (amigaLatin1Bytes(name).size() >= g_->fnsize)
        throw AmigaDiskError::invalidName(name, "name exceeds " + std::to_string(g_->fnsize - 1) +
                                                    " characters for this filesystem");
}

void PFS3Volume::commitNow() {
    // The counter is reset only after the commit has returned. If it throws, pendingUpdates_ keeps
    // its value and the changes still count as waiting.
    g_->commitUpdate();
    pendingUpdates_ = 0;
}

void PFS3Volume::beginChange() {
    g_->advanceLock();
    // A commit that failed part-way has already released, in memory, data blocks the root block
    // on disk still uses; allocating one of them would overwrite the tree a remount shows. So the
    // failed commit is finished first, and while it keeps failing no change starts.
    if (g_->uip)
        commitNow();
}

// Without batching each call commits. With batching the first 255 changes only raise the counter
// and the 256th commits them all, which limits how much stays in memory alone.
void PFS3Volume::commitOrDefer() {
    if (batchesUpdates_) {
        pendingUpdates_ += 1;
        if (pendingUpdates_ < 256)
            return;
    }
    commitNow();
}

void PFS3Volume::setBatchingWrites(bool on) {
    if (on == batchesUpdates_)
        return;
    batchesUpdates_ = on;
    if (!on && pendingUpdates_ > 0) {
        // An error here is swallowed. The pending count stays above zero and the next change or
        // flush tries the commit again, so a caller who must know that the data is on disk should
        // call flush, which lets the error through.
        try {
            commitNow();
        } catch (const std::exception&) {
        }
    }
}

void PFS3Volume::flush() {
    commitNow();
}

// Counts the blocks in the entry's real runs, in sectors. writeFile uses it to learn what deleting
// the old file will give back.
uint64_t PFS3Volume::fileBlocks(const PFS3DirEntry& entry) {
    uint64_t blocks = 0;
    for (const PFS3CAnode& a : g_->anodeChain(entry.anode))
        if (a.blocknr != 0 && a.blocknr != PFS3NoBlock)
            blocks += a.clustersize;
    return blocks;
}

// Works in a fixed order: check the space, delete the old file, add an entry of size 0, allocate
// blocks, write the data, and only then store the real size and commit. The blocks are filled
// before a commit can hand over an entry that claims their contents.
void PFS3Volume::writeFile(const std::string& path, ByteView data, uint8_t protection) {
    PFS3G& g = *g_;
    beginChange();
    if (data.size() > 0xFFFFFFFFull)
        throw AmigaDiskError::fileTooLarge(path, int64_t(data.size()), 0xFFFFFFFF);
    auto [p, name] = parentAnodeAndName(path);
    checkName(name);
    // Rounds up to whole sectors: 1300 bytes need 3, 512 need 1 and an empty file needs 0.
    const uint32_t k = uint32_t((data.size() + 511) / 512);
    auto existing = findEntry(name, p);
    // Blocks of the file being replaced count as room for the new one. With 10 blocks available
    // and 6 in the old file, a new file of 15 blocks passes the check; with a hard link on the old
    // file the 6 do not count and it is refused.
    uint64_t reclaimable = 0;
    if (existing) {
        if (existing->entry.type == PFS3EntryType::directory)
            throw geometryError("PFS3: '" + path + "' is a directory");
        // An object with hard links is not freed but moves to its first link's place.
        if ((existing->entry.type == PFS3EntryType::file && existing->entry.extraFields.link == 0) ||
            existing->entry.type == PFS3EntryType::softLink)
            reclaimable = fileBlocks(existing->entry);
    }
    // The old file stays when the new one cannot fit.
    if (k > uint64_t(g.alloc_available) + reclaimable)
        throw AmigaDiskError::diskFull(k, int64_t(g.alloc_available + reclaimable));
    // Must come before addEntry: with both entries in the directory, a later findEntry could
    // return the old one.
    if (existing)
        deleteEntry(*existing);
    const uint32_t a = g.allocateAnode(0);
    if (a == 0)
        throw geometryError("PFS3: anode allocation failed");
    PFS3DirEntry e;
    e.type = PFS3EntryType::file;
    e.anode = a;
    e.protection = protection;
    const AmigaDate now = AmigaDate::fromTimePoint(g.now);
    e.creationDay = uint16_t(std::min<uint32_t>(now.days, 0xFFFF));
    e.creationMinute = uint16_t(now.minutes);
    e.creationTick = uint16_t(now.ticks);
    e.name = name;
    try {
        addEntry(e, p);
    } catch (...) {
        // No entry names the anode: left allocated, the next commit would write it as used.
        g.releaseAnode(a);
        throw;
    }
    // An empty file keeps its anode but gets no blocks.
    if (!data.empty()) {
        auto chain = g.anodeChain(a);
        // On failure the entry just added is deleted again and that is committed. Errors of this
        // clean-up are ignored so that the caller gets the disk-full error and not a later one.
        if (!allocateDataBlocks(chain, k)) {
            if (auto f = findEntry(name, p)) {
                try {
                    deleteEntry(*f);
                    commitNow();
                } catch (const std::exception&) {
                }
            }
            throw AmigaDiskError::diskFull(k, g.clean_blocksfree);
        }
        size_t done = 0;
        for (const PFS3CAnode& run : chain) {
            if (done >= data.size())
                break;
            // Each run takes as much as it can hold: 1300 bytes in runs of 2 blocks and 1 block
            // are written as 1024 and then 276 bytes.
            const size_t n = std::min<size_t>(size_t(run.clustersize) * 512, data.size() - done);
            if (run.blocknr != PFS3NoBlock)
                g.device->write(data.subspan(done, n), (g.baseLBA + int64_t(run.blocknr)) * 512);
            done += n;
        }
    }
    // Looked up afresh, since allocating blocks may have run a commit in between and the size has
    // to go into the entry as it stands now.
    auto f = findEntry(name, p);
    if (!f)
        throw geometryError("PFS3: entry vanished while writing");
    PFS3DirEntry updated = f->entry;
    updated.fsize = uint32_t(data.size());
    rewriteEntry(*f, updated);
    commitOrDefer();
}

// The first call stores only the low protection byte and the current time; setMetadata then adds
// the higher bits, the comment and the given date.
void PFS3Volume::writeFile(const std::string& path, ByteView data, const AmigaEntryMetadata& metadata) {
    writeFile(path, data, uint8_t(metadata.protection & 0xFF));
    setMetadata(path, metadata);
}

// Takes count free blocks from the bitmap and appends them to chain, growing the last run where
// the blocks touch it and adding an anode where they do not. Returns false, with no block taken,
// if there are too few; a broken structure on the way throws.
bool PFS3Volume::allocateDataBlocks(std::vector<PFS3CAnode>& chain, uint32_t count) {
    PFS3G& g = *g_;
    if (g.alloc_available < count)
        return false;
    // Two counters differ between commits: freeBlocks raises alloc_available at once, but the
    // blocks only wait in tobefreed. With 100 available, 20 clean and 50 wanted, the commit is
    // needed to turn freed blocks into usable ones.
    if (g.clean_blocksfree < count)
        commitNow();
    if (g.clean_blocksfree < count)
        return false;
    // The gap left behind a file grows with its fragments: none for a single run, 8 * 4 = 32
    // blocks for five runs, and no more than 256.
    const uint32_t extra = uint32_t(std::min<size_t>(8 * (chain.size() - 1), 256));
    uint32_t s, i, j;
    bool extending = false, moveRoving = true;
    PFS3CAnode& last0 = chain.back();
    // Splits a block number into bitmap block, longword and bit. If longsperbmb is 253, block
    // bitmapstart + 8100 has w = 253, which gives bitmap block 1, longword 0 and bit 4.
    auto bitOf = [&](uint32_t block, uint32_t& bs, uint32_t& bi, uint32_t& bj) {
        const uint32_t pos = block - g.bitmapstart;
        const uint32_t w = pos / 32;
        bs = w / g.longsperbmb;
        bi = w % g.longsperbmb;
        bj = pos % 32;
    };
    if (last0.blocknr != 0 && last0.blocknr != PFS3NoBlock &&
        uint64_t(last0.blocknr) + last0.clustersize < g.numblocks &&
        last0.blocknr + last0.clustersize >= g.bitmapstart) {
        uint32_t bs, bi, bj;
        bitOf(last0.blocknr + last0.clustersize, bs, bi, bj);
        PFS3SlotPtr slot = g.fetchBitmapBlock(bs);
        auto bm = slot ? slot->as<PFS3BitmapBlock>() : nullptr;
        if (!bm)
            throw geometryError("PFS3: bitmap block missing");
        // A set bit means a free block, and bit 0 is the highest one of the longword. If the block
        // right behind the last run is free, the search starts there so that the run can simply
        // grow.
        if (bm->bitmap[bi] & (0x80000000u >> bj)) {
            s = bs, i = bi, j = bj;
            extending = true;
            // The roving pointer moves only if the run grows inside the longword it points to.
            // Elsewhere the shared starting point for new files stays where it is.
            moveRoving = (bs * g.longsperbmb + bi) == g.rootBlock->rovingPtr;
        }
    }
    if (!extending) {
        // The roving pointer counts longwords across all bitmap blocks, so it is split into block
        // and longword; rovingbit gives the bit inside that longword.
        s = g.rootBlock->rovingPtr / g.longsperbmb;
        i = g.rootBlock->rovingPtr % g.longsperbmb;
        j = g.rovingbit % 32;
    }
    uint32_t endS = s, endI = i, endJ = j;
    uint32_t remaining = count;
    uint32_t passes = 0;
    while (remaining > 0) {
        // Allows two rounds over the bitmap and two blocks more, so 10 passes with 4 bitmap
        // blocks. Without the limit the search would never end when the counters promise more
        // blocks than the bitmap has set bits.
        if (++passes > 2 * g.no_bmb + 2)
            throw geometryError("PFS3: bitmap does not match the free block count");
        PFS3SlotPtr slot = g.fetchBitmapBlock(s);
        auto bm = slot ? slot->as<PFS3BitmapBlock>() : nullptr;
        if (!bm)
            throw geometryError("PFS3: bitmap block missing");
        const uint16_t oldUsed = slot->used;
        bool beyond = false;
        // Only the first longword starts in the middle; the step to the next one resets j to 0,
        // also when a longword without free blocks is skipped.
        for (; i < g.longsperbmb && i < bm->bitmap.size() && remaining > 0 && !beyond; ++i, j = 0) {
            if (bm->bitmap[i] == 0)
                continue;
            for (; j < 32 && remaining > 0; ++j) {
                const uint32_t mask = 0x80000000u >> j;
                if (!(bm->bitmap[i] & mask))
                    continue;
                // With bitmapstart 8194, longword 1 and bit 3 of the first bitmap block stand for
                // block 8194 + 32 + 3 = 8229.
                const uint64_t B = g.bitmapstart + (uint64_t(s) * g.longsperbmb + i) * 32 + j;
                // The last bitmap block can have bits beyond the end of the partition. They are
                // not used, and the search goes on with the next bitmap block, wrapping round to
                // the first.
                if (B >= g.numblocks) {
                    beyond = true;
                    break;
                }
                slot->used = g.locknr;
                PFS3CAnode& last = chain.back();
                // Three cases: an anode without blocks starts its run here, a block right behind
                // the run just lengthens it, and any other block opens a new run. After 3 blocks
                // at 1000, block 1003 makes the run 4 long, while 1010 needs a new anode.
                if (last.blocknr == PFS3NoBlock) {
                    last.clustersize = 0;
                    last.blocknr = uint32_t(B);
                    last.next = 0;
                } else if (uint64_t(last.blocknr) + last.clustersize != B) {
                    const uint32_t N = g.allocateAnode(last.nr);
                    if (N == 0)
                        throw geometryError("PFS3: anode allocation failed");
                    // The finished run is stored with its link to the new anode. The new run
                    // starts with size 0 and is counted up below like the others.
                    last.next = N;
                    g.storeAnode(last, last.nr);
                    chain.push_back({0, uint32_t(B), 0, N});
                }
                // Mark the bitmap block before changing it (it may move to a new place).
                g.markBlockDirty(slot);
                bm->bitmap[i] &= ~mask;
                chain.back().clustersize += 1;
                g.clean_blocksfree -= 1;
                g.alloc_available -= 1;
                remaining -= 1;
                endS = s, endI = i, endJ = j;
            }
            if (remaining == 0)
                break;
        }
        // The lock stamp set while bits were being taken is put back, so the bitmap block does not
        // keep it after the search has moved on.
        slot->used = oldUsed;
        if (remaining > 0) {
            s = (s + 1) % g.no_bmb;
            i = 0;
            j = 0;
        }
    }
    // Runs before the last were stored when their successor was opened; the last one still has to
    // be written with its final size.
    g.storeAnode(chain.back(), chain.back().nr);
    if (moveRoving) {
        uint32_t word = endI;
        uint32_t bs = endS;
        if (extending) {
            // Moves the starting point past the gap behind this file. With the last block at
            // longword 10, bit 20, and a gap of 32, b is 52, which gives bit 20 of longword 11. A
            // longword index past the bitmap block carries over into the next one.
            const uint32_t b = endJ + extra;
            g.rovingbit = b % 32;
            word = endI + b / 32;
            if (word >= g.longsperbmb) {
                bs = (bs + 1) % g.no_bmb;
                word -= g.longsperbmb;
            }
        } else {
            // Points at the last bit taken. It is clear by now, so the next search steps over it.
            g.rovingbit = endJ;
        }
        g.rootBlock->rovingPtr = bs * g.longsperbmb + word;
        g.rootblockchangeflag = true;
    }
    return true;
}

// Builds an empty directory block and its anode first and then adds the entry to the parent.
// Nothing in the parent refers to the new directory until addEntry succeeds, so a failure can be
// undone without touching the parent.
uint32_t PFS3Volume::createDirectory(const std::string& name, uint32_t parent) {
    PFS3G& g = *g_;
    // Take the reserved block first, so that a full reserved area adds no entry.
    const uint32_t B = g.allocateReservedBlock();
    if (B == 0)
        throw geometryError("PFS3 mkdir: disk full");
    const uint32_t a = g.allocateAnode(0);
    if (a == 0) {
        g.reservedtobefreed.push_back(B);
        throw geometryError("PFS3 mkdir: anode allocation failed");
    }
    PFS3DirEntry e;
    e.type = PFS3EntryType::directory;
    e.anode = a;
    const AmigaDate now = AmigaDate::fromTimePoint(g.now);
    e.creationDay = uint16_t(std::min<uint32_t>(now.days, 0xFFFF));
    e.creationMinute = uint16_t(now.minutes);
    e.creationTick = uint16_t(now.ticks);
    e.name = name;
    PFS3CAnode an{1, B, 0, a};
    g.storeAnode(an, a);
    // The block records its own directory's anode and that of its parent. addEntry copies the
    // parent from here when the directory grows.
    auto slot = g.newSlot(B, std::make_shared<PFS3DirBlock>(a, parent, g.reservedBlksize() - 20));
    g.markChanged(slot);
    slot->used = g.locknr;
    g.dirblks[B] = slot;
    try {
        addEntry(e, parent);
    } catch (...) {
        // Undo in memory: nothing of this directory reaches the disk.
        g.forgetCachedBlock(slot);
        g.reservedtobefreed.push_back(B);
        g.releaseAnode(a);
        throw;
    }
    return a;
}

// Creates each missing directory along the path and accepts those that already exist, so a
// repeated call is harmless. Anything else of that name, links included, stops it.
void PFS3Volume::makeDirectory(const std::string& path) {
    beginChange();
    uint32_t current = 5;
    for (const auto& c : splitPathComponents(path)) {
        checkName(c);
        auto f = findEntry(c, current);
        if (f) {
            if (f->entry.type != PFS3EntryType::directory)
                throw geometryError("PFS3 mkdir: '" + c + "' exists as file");
            current = f->entry.anode;
        } else {
            current = createDirectory(c, current);
        }
    }
    // One commit, or one pending update, covers the whole path, however many directories were
    // made.
    commitOrDefer();
}

void PFS3Volume::createSoftLink(const std::string& path, const std::string& target,
                                const AmigaEntryMetadata& metadata) {
    const Bytes bytes = amigaLatin1Bytes(target);
    // At most 511 bytes keeps the target below one 512-byte block, and an empty target is refused.
    if (bytes.empty() || bytes.size() > 511)
        throw AmigaDiskError::unsupportedOperation("soft link target of " + std::to_string(bytes.size()) +
                                                   " bytes does not fit");
    // The target is first written as an ordinary file. The cast picks the overload that takes a
    // protection byte.
    writeFile(path, bytes, uint8_t(0));
    beginChange();
    auto [p, name] = parentAnodeAndName(path);
    auto f = findEntry(name, p);
    if (!f)
        throw geometryError("PFS3: soft link vanished while writing");
    PFS3DirEntry e = f->entry;
    e.type = PFS3EntryType::softLink;
    // Only the type changes, so the entry keeps its size and can be rewritten in place.
    rewriteEntry(*f, e);
    commitOrDefer();
    setMetadata(path, metadata);
}

// ---------------------------------------------------------------- deleting and metadata

void PFS3Volume::freeBlocks(std::vector<PFS3CAnode>& chain, bool freeAnodes) {
    // Queues the blocks for the next commit instead of setting their bitmap bits, since the tree
    // on disk still uses them. With freeAnodes false the stored anodes keep their runs, which the
    // deleted-files directory needs.
    PFS3G& g = *g_;
    auto ext = g.extension();
    if (ext) {
        // Notes the work in progress with the chain's first anode: 1 if the anodes go as well, 2
        // if only the blocks do. It is cleared again at the end.
        ext->tobedone = {freeAnodes ? 1u : 2u, chain.front().nr, 0xFFFFFFFF, 0};
        g.markBlockDirty(g.rblkextension);
    }
    for (size_t idx = chain.size(); idx-- > 0;) {
        PFS3CAnode& a = chain[idx];
        if (a.clustersize != 0 && a.blocknr != 0 && a.blocknr != PFS3NoBlock) {
            g.tobefreed.push_back({a.blocknr, a.clustersize});
            // Raises the reserve for the commit by the bitmap blocks the run may touch, plus 3. If
            // longsperbmb is 253, one bitmap block covers 8096 blocks, so a run of 10000 adds 1 +
            // 3 = 4.
            g.tbf_resneed += a.clustersize / (g.longsperbmb * 32) + 3;
            g.alloc_available += a.clustersize;
            a.clustersize = 0;
            // The first anode is left out here. It is emptied below, and the caller decides
            // whether to release it.
            if (freeAnodes && idx != 0)
                g.releaseAnode(a.nr);
        }
    }
    if (freeAnodes) {
        PFS3CAnode first{0, PFS3NoBlock, 0, chain.front().nr};
        g.storeAnode(first, first.nr);
    }
    if (ext)
        ext->tobedone = {0, 0, 0, 0};
    g.dirty = true;
}

// Hands out slots in a ring, so the longest-kept deleted file gives way first. Each block holds 31
// entries: with 2 blocks there are 62 slots, and slot 61 is entry 30 of block 1, after which the
// index returns to 0.
uint32_t PFS3Volume::allocateDeldirSlot() {
    PFS3G& g = *g_;
    auto ext = g.extension();
    if (!ext)
        throw geometryError("PFS3: deldir without extension");
    const uint32_t size = std::min<uint32_t>(ext->deldirSize, 32) * 31;
    uint32_t r = ext->deldirRoving;
    if (size == 0 || r >= size)
        r = 0; // a damaged roving index starts again at the first slot
    PFS3SlotPtr slot = g.fetchDeldirBlock(r / 31);
    auto dd = slot ? slot->as<PFS3DelDirBlock>() : nullptr;
    if (!dd) {
        ext->deldirRoving = 0;
        return 0;
    }
    ext->deldirRoving = uint16_t((r + 1) % size);
    g.markBlockDirty(slot);
    auto& entry = dd->entries[r % 31];
    if (entry.anodenr != 0) {
        const uint32_t old = entry.anodenr;
        // Cleared before the chain is released, so the slot no longer refers to the old anodes
        // even if releasing them fails half-way. The file's data blocks were already given back
        // when it was deleted.
        entry.anodenr = 0;
        try {
            for (const PFS3CAnode& a : g.anodeChain(old))
                g.releaseAnode(a.nr);
        } catch (const AmigaDiskError&) {
            // A damaged chain of a long-deleted file: its slot is reused regardless.
        }
    }
    return r;
}

void PFS3Volume::storeDeldirEntry(const PFS3DirEntry& e, uint32_t slotNr) {
    PFS3G& g = *g_;
    auto ext = g.extension();
    PFS3SlotPtr slot = g.fetchDeldirBlock(slotNr / 31);
    auto dd = slot ? slot->as<PFS3DelDirBlock>() : nullptr;
    if (!dd || !ext)
        return;
    PFS3DelDirBlock::Entry& d = dd->entries[slotNr % 31];
    d = {};
    d.anodenr = e.anode;
    d.fsize = e.fsize;
    d.creationDay = e.creationDay;
    d.creationMinute = e.creationMinute;
    d.creationTick = e.creationTick;
    // The name is kept as a length byte followed by at most 15 Latin-1 bytes, so a name of 20
    // characters is stored as 15 and its first 15 characters.
    Bytes name = amigaLatin1Bytes(e.name);
    if (name.size() > 15)
        name.resize(15);
    d.filename[0] = uint8_t(name.size());
    std::copy(name.begin(), name.end(), d.filename.begin() + 1);
    dd->creationDay = ext->ddCreationDay;
    dd->creationMinute = ext->ddCreationMinute;
    dd->creationTick = ext->ddCreationTick;
    g.markBlockDirty(slot);
}

// Picks the way to delete by type, and the order counts: links go first, then objects that still
// have links, so that only an object with no other name loses its contents. Soft links take the
// same path as files. The caller has to commit.
void PFS3Volume::deleteEntry(const FoundEntry& found) {
    PFS3G& g = *g_;
    const PFS3DirEntry& e = found.entry;
    if (e.type == PFS3EntryType::hardLinkFile || e.type == PFS3EntryType::hardLinkDir) {
        deleteHardLink(found);
        return;
    }
    if ((e.type == PFS3EntryType::directory || e.type == PFS3EntryType::file) && e.extraFields.link != 0) {
        // Still reachable through its links: only this name goes, the object lives on under the
        // first link's name, with all it holds.
        moveToFirstLink(found);
        return;
    }
    if (e.type == PFS3EntryType::directory) {
        bool any = false;
        // The assignment is also the return value, so the walk stops at the first entry found.
        walkDirectory(e.anode, [&](const PFS3DirEntry&, const PFS3SlotPtr&, size_t) { return any = true; });
        if (any)
            throw AmigaDiskError::unsupportedOperation(e.name + " is a directory that is not empty");
        const auto chain = g.anodeChain(e.anode);
        for (const PFS3CAnode& a : chain)
            for (uint32_t k = 0; k < std::max<uint32_t>(a.clustersize, 1); ++k)
                if (a.blocknr != 0 && a.blocknr != PFS3NoBlock) {
                    if (auto it = g.dirblks.find(a.blocknr + k); it != g.dirblks.end())
                        g.forgetCachedBlock(it->second);
                    // Freed at the commit: the old tree on disk still uses it until then.
                    g.reservedtobefreed.push_back(a.blocknr + k);
                }
        for (const PFS3CAnode& a : chain)
            g.releaseAnode(a.nr);
        removeEntry(found);
        return;
    }
    auto chain = g.anodeChain(e.anode);
    // With the deleted-files directory on, the anode chain survives and its first anode is
    // recorded in a slot; the anodes are released when allocateDeldirSlot reuses that slot.
    // Otherwise blocks and anodes go together.
    if (g.deldirenabled) {
        freeBlocks(chain, false);
        const uint32_t slot = allocateDeldirSlot();
        storeDeldirEntry(e, slot);
    } else {
        freeBlocks(chain, true);
        g.releaseAnode(e.anode);
    }
    removeEntry(found);
}

void PFS3Volume::deleteItem(const std::string& path) {
    beginChange();
    auto [p, name] = parentAnodeAndName(path);
    auto f = findEntry(name, p);
    if (!f)
        throw AmigaDiskError::pathNotFound(path);
    deleteEntry(*f);
    // Commits at once, even while writes are being batched.
    commitNow();
}

// Changes the name within the same directory; it cannot move an entry, which is why '/' is
// refused.
void PFS3Volume::rename(const std::string& path, const std::string& newName) {
    beginChange();
    if (newName.empty())
        throw AmigaDiskError::invalidName(newName, "name is empty");
    if (newName.find('/') != std::string::npos || newName.find(':') != std::string::npos)
        throw AmigaDiskError::invalidName(newName, "name must not contain '/' or ':'");
    checkName(newName);
    auto [p, name] = parentAnodeAndName(path);
    auto old = findEntry(name, p);
    if (!old)
        throw AmigaDiskError::pathNotFound(path);
    // A match with the same anode is the entry itself, so changing only the case, as from "readme"
    // to "ReadMe", is allowed.
    if (auto clash = findEntry(newName, p); clash && clash->entry.anode != old->entry.anode)
        throw AmigaDiskError::entryExists(newName);
    old = findEntry(name, p);
    PFS3DirEntry e = old->entry;
    e.name = newName;
    // A name of another length can change the entry's size, so this may move the entry to another
    // block instead of rewriting it in place.
    replaceEntry(*old, e, p);
    commitNow();
}

void PFS3Volume::setProtection(const std::string& path, uint32_t protection) {
    beginChange();
    auto [p, name] = parentAnodeAndName(path);
    auto f = findEntry(name, p);
    if (!f)
        throw AmigaDiskError::pathNotFound(path);
    PFS3DirEntry e = f->entry;
    e.protection = uint8_t(protection & 0xFF);
    // The bits above the low byte have a place only when the volume uses extended directory
    // entries. There 0x12345 is stored as 0x45 in the entry and 0x12300 in the extra field;
    // without them the upper part is dropped.
    e.extraFields.prot = g_->dirextension ? protection & 0xFFFFFF00 : 0;
    replaceEntry(*f, e, p);
    commitNow();
}

void PFS3Volume::setComment(const std::string& path, const std::string& comment) {
    beginChange();
    auto [p, name] = parentAnodeAndName(path);
    auto f = findEntry(name, p);
    if (!f)
        throw AmigaDiskError::pathNotFound(path);
    // Refuses a comment that is too long, where setMetadata shortens it. The length counts Latin-1
    // bytes, so an accented letter counts once.
    if (amigaLatin1Bytes(comment).size() > 79)
        throw AmigaDiskError::invalidName(comment, "comment exceeds 79 characters");
    PFS3DirEntry e = f->entry;
    e.comment = comment;
    replaceEntry(*f, e, p);
    commitNow();
}

// Applies protection, comment and date in a single replacement of the entry. Unlike setProtection
// and setComment it does not commit, so the change stays in memory until the next commit.
void PFS3Volume::setMetadata(const std::string& path, const AmigaEntryMetadata& metadata) {
    beginChange();
    auto [p, name] = parentAnodeAndName(path);
    auto f = findEntry(name, p);
    if (!f)
        throw AmigaDiskError::pathNotFound(path);
    PFS3DirEntry e = f->entry;
    e.protection = uint8_t(metadata.protection & 0xFF);
    e.extraFields.prot = g_->dirextension ? metadata.protection & 0xFFFFFF00 : 0;
    // The first 79 bytes of the comment, cut on a character boundary.
    std::string comment = nfc(metadata.comment);
    while (amigaLatin1Bytes(comment).size() > 79) {
        // Drops one whole UTF-8 character per turn. For a final "é", stored as C3 A9, cut starts
        // on A9, sees a continuation byte and steps back to C3, so both bytes go and no half
        // character is left.
        size_t cut = comment.size() - 1;
        while (cut > 0 && (uint8_t(comment[cut]) & 0xC0) == 0x80)
            --cut;
        comment.resize(cut);
    }
    e.comment = comment;
    // Without a given date the entry keeps the one it has.
    if (metadata.modified) {
        const AmigaDate d = AmigaDate::fromTimePoint(*metadata.modified);
        e.creationDay = uint16_t(std::min<uint32_t>(d.days, 0xFFFF));
        e.creationMinute = uint16_t(d.minutes);
        e.creationTick = uint16_t(d.ticks);
    }
    replaceEntry(*f, e, p);
}

// ---------------------------------------------------------------- host copies

void PFS3Volume::copyFromHost(const std::filesystem::path& hostURL, const std::string& amigaPath,
                              bool applyUaeMetadata) {
    const auto source = hostCopySource(hostURL, g_->device->backingFileID());
    copyFromSource(*source, amigaPath, applyUaeMetadata);
}

// Copies as much as it can and reports at the end: failures of single items inside a folder are
// collected, and HostCopyIncomplete carries them together with the count of what was written. An
// error on the top item itself comes out directly.
HostCopyWritten PFS3Volume::copyFromSource(CopySourceItem& source, const std::string& amigaPath,
                                           bool applyUaeMetadata) {
    std::vector<HostCopyFailure> failures;
    std::vector<std::pair<int64_t, uint64_t>> openFolders;
    HostCopyWritten written;
    copyStep(source, amigaPath, applyUaeMetadata, openFolders, failures, written);
    if (!failures.empty())
        throw HostCopyIncomplete(std::move(failures), written);
    return written;
}

void PFS3Volume::copyStep(CopySourceItem& item, const std::string& amigaPath, bool applyUaeMetadata,
                          std::vector<std::pair<int64_t, uint64_t>>& openFolders,
                          std::vector<HostCopyFailure>& failures, HostCopyWritten& written) {
    // Calls itself for the children of a folder and writes a file in one go. The image file that
    // backs this volume is skipped, since copying it would read the very file being written.
    const CopySourceItem::Kind kind = item.kind();
    if (item.isHostFile(g_->device->backingFileID())) {
        reportHostCopySkip(item.name(), "it is the disk image being written");
        return;
    }
    if (kind == CopySourceItem::Kind::folder) {
        // A folder reached again through a symbolic link would be copied until the volume fills.
        const auto folder = item.folderIdentity();
        // Only folders now being copied are in the list, and each is taken out again when
        // finished. The same folder reached twice side by side is therefore copied twice, and only
        // one that contains itself is refused. A source without folder identities gets no such
        // check.
        if (folder) {
            if (std::find(openFolders.begin(), openFolders.end(), *folder) != openFolders.end())
                throw std::filesystem::filesystem_error(
                    "folder contains itself through a symbolic link", item.location(),
                    std::make_error_code(std::errc::too_many_symbolic_link_levels));
            openFolders.push_back(*folder);
        }
        makeDirectory(amigaPath);
        // Sorted, so which of two clashing names wins does not depend on the source's listing order.
        std::vector<std::unique_ptr<CopySourceItem>> children = item.list();
        std::sort(children.begin(), children.end(),
                  [](const auto& a, const auto& b) { return a->name() < b->name(); });
        std::map<std::string, std::string> copiedNames;
        for (const auto& child : children) {
            const std::string& component = child->name();
            // With metadata applied, the metafiles beside the files are not copied as files of
            // their own.
            if (applyUaeMetadata &&
                std::filesystem::path(component).extension() == std::string(".") + UaeMetafile::fileExtension)
                continue;
            auto fail = [&](const std::string& why) {
                reportHostCopySkip(component, why);
                failures.push_back({child->location(), why});
            };
            // "README" and "readme" share the key "readme", so the second is reported instead of
            // replacing the first. Only names that were copied are entered, so an item that failed
            // does not block a later one of the same name.
            const std::string key = foldedKey(component);
            if (auto clash = copiedNames.find(key); clash != copiedNames.end()) {
                fail("same name on the Amiga volume as '" + clash->second + "'");
                continue;
            }
            // For the root the child's name stands alone, so the path does not begin with an empty
            // folder name.
            const std::string childPath =
                splitPathComponents(amigaPath).empty() ? component : amigaPath + "/" + component;
            try {
                copyStep(*child, childPath, applyUaeMetadata, openFolders, failures, written);
                copiedNames.emplace(key, component);
            } catch (const HostFileChanged&) {
                fail(HostFileChanged::reason);
            } catch (const AmigaDiskError& e) {
                // Errors that stopsHostCopy picks out end the whole copy. Others are noted against
                // this child and the next one is tried.
                if (stopsHostCopy(e))
                    throw;
                fail(e.what());
            } catch (const HostCopyIncomplete&) {
                throw;
            } catch (const AmigaVolumeCopyCancelled&) {
                // A stop ends the whole copy; it is nothing wrong with the item.
                throw;
            } catch (const std::exception& e) {
                fail(e.what());
            }
        }
        if (folder)
            openFolders.pop_back();
        return;
    }
    // The whole file is in memory before writeFile touches the volume, so a host file that cannot
    // be read leaves an existing file of that name as it was.
    const CopySourceFile file = item.read(applyUaeMetadata);
    // The entry's protection byte; the bits above it are not carried from the host.
    writeFile(amigaPath, file.data, uint8_t(file.protection & 0xFF));
    // Counted only after writeFile has returned, so failed files are not in the totals.
    written.files += 1;
    written.bytes += static_cast<int64_t>(file.data.size());
}

} // namespace DiskKit
