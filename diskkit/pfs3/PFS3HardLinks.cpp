/*
 * Takes one hard link out of an object's chain, or lets an object's entry take over the place of
 * its first link. The object's extraFields.link holds the anode of its first link, link anodes are
 * joined through next, and 0 ends the chain; a link's own entry holds the object's anode instead.
 * In a link anode, blocknr is the directory of the object and clustersize the directory of the
 * link. Both methods release the link's anode as their final step, after its neighbours have been
 * repointed.
 */
#include <unordered_set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"

namespace DiskKit {

namespace {

constexpr uint32_t rootDirectoryAnode = 5;
// Bounds a walk in addition to the check for repeated anodes; going past it is reported as damage.
constexpr size_t linkStepLimit = 1u << 20;

AmigaDiskError damagedLinks(const std::string& why) {
    return AmigaDiskError::invalidGeometry("PFS3: " + why);
}

bool isObject(int8_t type) {
    return type == PFS3EntryType::file || type == PFS3EntryType::directory;
}

} // namespace

void PFS3Volume::deleteHardLink(const FoundEntry& link) {
    PFS3G& g = *g_;
    const uint32_t linkAnode = link.entry.anode;
    const uint32_t objectAnode = link.entry.extraFields.link;
    const PFS3CAnode node = g.getAnode(linkAnode);
    const uint32_t objectDirectory = node.blocknr;
    // The object is looked up only after this removal, so the position found for it already
    // reflects the change.
    removeEntry(link);
    // A link whose object cannot be found (a damaged disk) is in no chain we could mend.
    std::optional<FoundEntry> object;
    if (objectAnode != 0) {
        try {
            object = findEntryByAnode(objectAnode, objectDirectory);
        } catch (const AmigaDiskError&) {
        }
    }
    if (object && isObject(object->entry.type)) {
        // With object -> 20 -> 21 -> 22, deleting 20 makes the object's entry point at 21, while
        // deleting 21 stores 22 as next in anode 20. Deleting a sole link leaves 0 in the object.
        if (object->entry.extraFields.link == linkAnode) {
            PFS3DirEntry updated = object->entry;
            updated.extraFields.link = node.next;
            replaceEntry(*object, updated, objectDirectory);
        } else {
            std::unordered_set<uint32_t> seen;
            for (uint32_t current = object->entry.extraFields.link; current != 0;) {
                if (!seen.insert(current).second || seen.size() > linkStepLimit)
                    throw damagedLinks("hard link chain loops at anode " + std::to_string(current));
                PFS3CAnode a = g.getAnode(current);
                if (a.next == linkAnode) {
                    a.next = node.next;
                    g.storeAnode(a, current);
                    break;
                }
                current = a.next;
            }
        }
    }
    g.releaseAnode(linkAnode);
}

void PFS3Volume::moveToFirstLink(const FoundEntry& object) {
    PFS3G& g = *g_;
    const PFS3DirEntry original = object.entry;
    auto db = object.dirblock->as<PFS3DirBlock>();
    if (!db)
        throw damagedLinks("directory block of " + original.name + " unreadable");
    const uint32_t objectDirectory = db->anodenr;
    const uint32_t firstLink = original.extraFields.link;
    const PFS3CAnode node = g.getAnode(firstLink);
    const uint32_t linkDirectory = node.clustersize;
    // Everything down to the first replaceEntry only reads, so a link that fails these checks, or
    // a refused move, leaves the volume as it was.
    auto link = findEntryByAnode(firstLink, linkDirectory);
    if (!link ||
        (link->entry.type != PFS3EntryType::hardLinkFile && link->entry.type != PFS3EntryType::hardLinkDir) ||
        link->entry.extraFields.link != original.anode)
        throw damagedLinks("the first hard link of " + original.name + " does not point back at it");
    if (original.type == PFS3EntryType::directory) {
        // A drawer cannot move below itself: it would leave the tree with everything in it.
        std::unordered_set<uint32_t> seen;
        // Climbs from the link's directory to the root. For drawer 40 with its first link in
        // directory 60, whose parent is 40, the walk goes 60, 40 and refuses.
        for (uint32_t up = linkDirectory; up != rootDirectoryAnode;) {
            if (up == original.anode)
                throw AmigaDiskError::unsupportedOperation(
                    original.name + " cannot be deleted: its first hard link lies inside it");
            if (up == 0 || !seen.insert(up).second || seen.size() > linkStepLimit)
                throw damagedLinks("directory parents of anode " + std::to_string(linkDirectory) + " loop");
            PFS3SlotPtr slot = g.loadDirBlock(g.getAnode(up).blocknr);
            auto parentBlock = slot ? slot->as<PFS3DirBlock>() : nullptr;
            if (!parentBlock)
                throw damagedLinks("directory of anode " + std::to_string(up) + " unreadable");
            up = parentBlock->parent;
        }
    }
    PFS3DirEntry moved = original;
    moved.name = link->entry.name;
    moved.extraFields.link = node.next;
    // The object is added in the link's place before its old entry goes, so a directory that
    // cannot grow loses nothing.
    replaceEntry(*link, moved, linkDirectory);
    // Looked up afresh, because replacing the link may have shifted entries. The anode is compared
    // so that only the object's old entry is removed.
    auto old = findEntry(original.name, objectDirectory);
    if (!old || old->entry.anode != original.anode)
        throw damagedLinks("entry of " + original.name + " vanished while moving it");
    removeEntry(*old);
    std::unordered_set<uint32_t> seen;
    // The links that remain must name the object's new directory, since deleteHardLink searches
    // for the object there.
    for (uint32_t current = node.next; current != 0;) {
        if (!seen.insert(current).second || seen.size() > linkStepLimit)
            throw damagedLinks("hard link chain loops at anode " + std::to_string(current));
        PFS3CAnode a = g.getAnode(current);
        a.blocknr = linkDirectory;
        g.storeAnode(a, current);
        current = a.next;
    }
    // A directory's own blocks record their parent, which is what the climb above follows, so they
    // must name the new directory.
    if (original.type == PFS3EntryType::directory && linkDirectory != objectDirectory) {
        for (const PFS3CAnode& a : g.anodeChain(original.anode))
            for (uint32_t k = 0; k < a.clustersize; ++k) {
                PFS3SlotPtr slot = g.loadDirBlock(a.blocknr + k);
                if (auto block = slot ? slot->as<PFS3DirBlock>() : nullptr) {
                    block->parent = linkDirectory;
                    g.markBlockDirty(slot);
                }
            }
    }
    g.releaseAnode(firstLink);
}

} // namespace DiskKit
