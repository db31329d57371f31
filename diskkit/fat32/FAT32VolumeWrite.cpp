#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace VadozIrezEve {

namespace {

// After a failed step the in-memory FAT has been put back; bring the device in line when it
// still accepts writes.
void flushQuietly(FAT32Table& fat) {
    try {
        fat.flush();
    } catch (...) {
    }
}

} // namespace

void FAT32Volume::requireWritable() {
    if (fat_->device()->isReadOnly())
        throw AmigaDiskError::writeFailed(fat_->partitionStart(), 0, "device opened read-only");
}

void FAT32Volume::commit() {
    fat_->flush();
    fat_->device()->sync();
}

std::set<FAT32ShortName> FAT32Volume::takenShortNames(const Directory& dir, const FAT32SlotEntry* except) {
    std::set<FAT32ShortName> taken;
    for (const auto& s : dir.slots)
        if (&s != except)
            taken.insert(s.shortName);
    return taken;
}

void FAT32Volume::replaceSlots(Directory& dir, const FAT32SlotEntry* remove, const std::vector<Bytes>& add) {
    // A damaged entry can name a directory whose first cluster is no cluster at all; it lists as
    // empty, but there is no chain to write into or to extend.
    if (dir.chain.empty())
        throw AmigaDiskError::readFailed(fat_->partitionStart(), 0,
                                         "damaged FAT32 directory: it has no valid cluster");
    const size_t bpc = size_t(fat_->bytesPerCluster());
    const Bytes original = dir.bytes;
    Bytes& bytes = dir.bytes;
    const size_t slots = bytes.size() / fat32SlotSize;

    // Readers stop at the first 0x00 slot, so everything after it is free space; clearing it
    // keeps stale bytes there from turning into entries once slots follow the marker.
    size_t end = slots;
    for (size_t s = 0; s < slots; ++s)
        if (bytes[s * fat32SlotSize] == 0x00) {
            end = s;
            break;
        }
    std::fill(bytes.begin() + std::ptrdiff_t(end * fat32SlotSize), bytes.end(), 0);

    if (remove)
        for (size_t s = remove->firstSlot; s <= remove->shortSlot; ++s)
            bytes[s * fat32SlotSize] = 0xE5;

    const size_t needed = add.size();
    auto isFree = [&](size_t s) {
        return bytes[s * fat32SlotSize] == 0x00 || bytes[s * fat32SlotSize] == 0xE5;
    };
    std::optional<size_t> runStart;
    size_t run = 0;
    for (size_t s = 0; s < slots && needed > 0; ++s) {
        run = isFree(s) ? run + 1 : 0;
        if (run == needed) {
            runStart = s + 1 - needed;
            break;
        }
    }

    std::vector<uint32_t> grown;
    Bytes grownBytes;
    if (needed > 0 && !runStart) {
        // The free run at the end of the directory continues into new clusters.
        size_t tail = slots;
        while (tail > 0 && isFree(tail - 1))
            --tail;
        const size_t extraSlots = needed - (slots - tail);
        const size_t extraClusters = (extraSlots * fat32SlotSize + bpc - 1) / bpc;
        if (slots + extraClusters * bpc / fat32SlotSize > fat32MaxDirectorySlots)
            throw AmigaDiskError::unsupportedOperation("directory has no room for more entries");
        uint32_t first = fat_->allocateChain(int64_t(extraClusters), std::nullopt);
        grown = fat_->clusterChain(first, extraClusters);
        runStart = tail;
        grownBytes.assign(extraClusters * bpc, 0);
    }

    auto slotPointer = [&](size_t s) -> uint8_t* {
        return s < slots ? bytes.data() + s * fat32SlotSize : grownBytes.data() + (s - slots) * fat32SlotSize;
    };
    for (size_t i = 0; i < needed; ++i)
        std::copy(add[i].begin(), add[i].end(), slotPointer(*runStart + i));

    if (!grown.empty()) {
        try {
            // New clusters hold their slots before the chain reaches them.
            for (size_t i = 0; i < grown.size(); ++i)
                fat_->writeCluster(grown[i], ByteView(grownBytes.data() + i * bpc, bpc));
            // The new chain's own entries reach the disk before the link to it: the link and the
            // end mark can sit in different FAT sectors, and a cut between them would leave the
            // directory running into a free cluster.
            fat_->writeEntries();
            fat_->setEntry(dir.chain.back(), grown.front());
            fat_->writeEntries();
        } catch (...) {
            fat_->setEntry(dir.chain.back(), FAT32Table::endOfChain);
            for (uint32_t c : grown)
                fat_->setEntry(c, 0);
            flushQuietly(*fat_);
            throw;
        }
    }
    writeChangedClusters(dir, original);
    dir.chain.insert(dir.chain.end(), grown.begin(), grown.end());
    bytes.insert(bytes.end(), grownBytes.begin(), grownBytes.end());
    dir.slots = scanDirectorySlots(bytes);
}

void FAT32Volume::writeChangedClusters(const Directory& dir, const Bytes& original) {
    const size_t bpc = size_t(fat_->bytesPerCluster());
    for (size_t i = 0; i < dir.chain.size(); ++i) {
        auto from = std::ptrdiff_t(i * bpc);
        if (!std::equal(dir.bytes.begin() + from, dir.bytes.begin() + from + std::ptrdiff_t(bpc),
                        original.begin() + from))
            fat_->writeCluster(dir.chain[i], ByteView(dir.bytes.data() + i * bpc, bpc));
    }
}

void FAT32Volume::pointEntryAt(Directory& dir, const FAT32SlotEntry& old, const std::string& name,
                               uint32_t firstCluster, uint32_t size) {
    const std::vector<Bytes> slots =
        makeDirectoryEntries(name, old.shortName, 0x20, firstCluster, size, currentFATDate(), 0);
    const Bytes original = dir.bytes;
    uint8_t* const at = dir.bytes.data() + old.firstSlot * fat32SlotSize;
    if (slots.size() == old.shortSlot - old.firstSlot + 1) {
        // Same short name, so every long-name slot keeps its checksum: whichever of two
        // clusters reaches the disk first, the entry stays whole (at worst spelled half old,
        // half new when only the case of the name changed).
        for (size_t i = 0; i < slots.size(); ++i)
            std::copy(slots[i].begin(), slots[i].end(), at + i * fat32SlotSize);
    } else {
        // The new spelling needs another number of slots; moving the entry would take more
        // than one write, so the file keeps its stored name (matched without case anyway) and
        // only the short entry's attributes, cluster, time, date and size change.
        uint8_t* const shortSlot = dir.bytes.data() + old.shortSlot * fat32SlotSize;
        const Bytes& fresh = slots.back();
        shortSlot[11] = fresh[11];
        std::copy(fresh.begin() + 20, fresh.end(), shortSlot + 20);
    }
    writeChangedClusters(dir, original);
    dir.slots = scanDirectorySlots(dir.bytes);
}

void FAT32Volume::makeDirectory(const std::string& path) {
    makeDirectory(splitPathComponents(path));
}

void FAT32Volume::makeDirectory(const std::vector<std::string>& components) {
    if (components.empty())
        return;
    requireWritable();
    for (const auto& name : components)
        validateFAT32Name(name);
    makeDirectoryUnsynced(components);
    commit();
}

void FAT32Volume::makeDirectoryUnsynced(const std::vector<std::string>& components) {
    const uint32_t root = fat_->bpb().rootCluster;
    uint32_t current = root;
    for (size_t i = 0; i < components.size(); ++i) {
        Directory dir = loadDirectory(current);
        if (const FAT32SlotEntry* found = findSlot(dir, components[i])) {
            if (!found->entry.isDirectory)
                throw AmigaDiskError::notADirectory(joinPathComponents(components, i + 1));
            current = found->entry.firstCluster;
            continue;
        }
        validateFAT32Name(components[i]);
        uint32_t cluster = fat_->allocateCluster(std::nullopt);
        try {
            Bytes buffer(size_t(fat_->bytesPerCluster()), 0);
            Bytes dot = makeDotEntry(".", cluster);
            // Other systems store the root as cluster 0 in "..".
            Bytes dotdot = makeDotEntry("..", current == root ? 0 : current);
            std::copy(dot.begin(), dot.end(), buffer.begin());
            std::copy(dotdot.begin(), dotdot.end(), buffer.begin() + 32);
            fat_->writeCluster(cluster, buffer);
            fat_->writeEntries();
            FAT32ShortName shortName = chooseShortName(components[i], takenShortNames(dir, nullptr));
            replaceSlots(
                dir, nullptr,
                makeDirectoryEntries(components[i], shortName, 0x10, cluster, 0, currentFATDate(), 0));
        } catch (...) {
            fat_->setEntry(cluster, 0);
            flushQuietly(*fat_);
            throw;
        }
        current = cluster;
    }
}

void FAT32Volume::writeFile(ByteView data, const std::vector<std::string>& components) {
    if (components.empty())
        return;
    if (data.size() > 0xFFFFFFFFull)
        throw AmigaDiskError::fileTooLarge(joinPathComponents(components, components.size()),
                                           int64_t(data.size()), 0xFFFFFFFFull);
    requireWritable();
    writeFileUnsynced(data, components);
    commit();
}

void FAT32Volume::writeFileUnsynced(ByteView data, const std::vector<std::string>& components) {
    validateFAT32Name(components.back());
    std::vector<std::string> parentComponents(components.begin(), components.end() - 1);
    Directory parent = loadDirectory(directoryCluster(parentComponents));
    writeFileInto(parent, data, components);
}

void FAT32Volume::writeFileInto(Directory& parent, ByteView data,
                                const std::vector<std::string>& components) {
    const std::string& name = components.back();
    const FAT32SlotEntry* existing = findSlot(parent, name);
    const std::optional<FAT32Entry> old =
        existing ? std::optional<FAT32Entry>(existing->entry) : std::nullopt;
    if (old && old->isDirectory)
        throw AmigaDiskError::notAFile(joinPathComponents(components, components.size()));

    // The new data goes into its own chain first; the old file stays whole until the entry
    // has been switched to the new chain. A replaced file's entry is changed where it stands,
    // in one write: moved into a free run elsewhere, a power cut between the writes of two
    // directory clusters would leave two entries for the name, or none.
    const int64_t bpc = fat_->bytesPerCluster();
    const int64_t clusters = (int64_t(data.size()) + bpc - 1) / bpc;
    uint32_t first = fat_->allocateChain(clusters, std::nullopt);
    try {
        fat_->writeChain(first, data);
        fat_->writeEntries();
        if (existing) {
            pointEntryAt(parent, *existing, name, first, uint32_t(data.size()));
        } else {
            FAT32ShortName shortName = chooseShortName(name, takenShortNames(parent, nullptr));
            replaceSlots(parent, nullptr,
                         makeDirectoryEntries(name, shortName, 0x20, first, uint32_t(data.size()),
                                              currentFATDate(), 0));
        }
    } catch (...) {
        if (first) {
            for (uint32_t c : fat_->clusterChain(first, size_t(clusters)))
                fat_->setEntry(c, 0);
            flushQuietly(*fat_);
        }
        throw;
    }
    if (old && old->firstCluster >= 2 && fat_->isValidCluster(old->firstCluster)) {
        // Bounded by the old size, so a damaged chain cannot free clusters of other files.
        const size_t oldClusters = size_t((int64_t(old->fileSize) + bpc - 1) / bpc);
        for (uint32_t c : fat_->clusterChain(old->firstCluster, oldClusters))
            fat_->setEntry(c, 0);
    }
}

void FAT32Volume::deleteEntry(const std::string& path) {
    auto components = splitPathComponents(path);
    if (components.empty())
        return;
    std::vector<std::string> parentComponents(components.begin(), components.end() - 1);
    Directory parent = loadDirectory(directoryCluster(parentComponents));
    const FAT32SlotEntry* found = findSlot(parent, components.back());
    if (!found)
        return;
    requireWritable();
    const FAT32Entry victim = found->entry;
    size_t clusters = SIZE_MAX;
    if (victim.isDirectory) {
        if (!entries(victim.firstCluster).empty())
            throw AmigaDiskError::unsupportedOperation("cannot delete '" +
                                                       joinPathComponents(components, components.size()) +
                                                       "': directory not empty");
        clusters = directoryMaxClusters();
    } else {
        const int64_t bpc = fat_->bytesPerCluster();
        clusters = size_t((int64_t(victim.fileSize) + bpc - 1) / bpc);
    }
    // The entry goes first: a crash then leaves lost clusters, never an entry on freed ones.
    replaceSlots(parent, found, {});
    if (victim.firstCluster >= 2 && fat_->isValidCluster(victim.firstCluster) &&
        victim.firstCluster != fat_->bpb().rootCluster)
        for (uint32_t c : fat_->clusterChain(victim.firstCluster, clusters))
            fat_->setEntry(c, 0);
    commit();
}

void FAT32Volume::rename(const std::string& path, const std::string& newName) {
    if (newName.empty())
        throw AmigaDiskError::invalidName(newName, "name is empty");
    if (newName.find_first_of("/\\:") != std::string::npos)
        throw AmigaDiskError::invalidName(newName, "name must not contain '/', '\\' or ':'");
    auto components = splitPathComponents(path);
    if (components.empty())
        throw AmigaDiskError::invalidName(newName, "cannot rename the volume root");
    validateFAT32Name(newName);
    std::vector<std::string> parentComponents(components.begin(), components.end() - 1);
    Directory parent = loadDirectory(directoryCluster(parentComponents));
    const FAT32SlotEntry* old = findSlot(parent, components.back());
    if (!old)
        throw AmigaDiskError::pathNotFound(path);
    const FAT32SlotEntry* clash = findSlot(parent, newName);
    if (clash && clash != old)
        throw AmigaDiskError::entryExists(newName);
    requireWritable();
    const FAT32Entry e = old->entry;
    FAT32ShortName shortName = chooseShortName(newName, takenShortNames(parent, old));
    // Removal and insertion are one directory update: if the directory must grow and the
    // volume is full, nothing changes.
    replaceSlots(parent, old,
                 makeDirectoryEntries(newName, shortName, e.attributes, e.firstCluster, e.fileSize,
                                      e.writeDate, e.writeTime));
    commit();
}

} // namespace VadozIrezEve
