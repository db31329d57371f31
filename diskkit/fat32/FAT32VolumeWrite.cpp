#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace DiskKit {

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
    requireSoundChains();
}

void FAT32Volume::commit() {
    fat_->flush();
    fat_->device()->sync();
}

FAT32Volume::Directory FAT32Volume::loadDirectoryToWrite(uint32_t firstCluster) {
    Directory dir = loadDirectory(firstCluster);
    // A chain cut at the directory's size limit is whole as far as it is read.
    if (!dir.chain.empty() && dir.chain.size() < directoryMaxClusters() &&
        fat_->entry(dir.chain.back()) <= FAT32Table::badCluster)
        throw AmigaDiskError::readFailed(fat_->partitionStart(), 0,
                                         "damaged FAT32 directory: the allocation table does not hold its "
                                         "clusters (repair the partition with fsck.fat first)");
    return dir;
}

std::set<FAT32ShortName> FAT32Volume::takenShortNames(const Directory& dir, const FAT32SlotEntry* except) {
    std::set<FAT32ShortName> taken;
    for (const auto& s : dir.slotEntries)
        if (&s != except)
            taken.insert(s.shortName);
    return taken;
}

void FAT32Volume::replaceSlots(Directory& dir, const FAT32SlotEntry* remove,
                               const std::vector<std::vector<Bytes>>& groups) {
    // A damaged entry can name a directory whose first cluster is no cluster at all; it lists as
    // empty, but there is no chain to write into or to extend.
    if (dir.chain.empty())
        throw AmigaDiskError::readFailed(fat_->partitionStart(), 0,
                                         "damaged FAT32 directory: it has no valid cluster");
    const size_t bpc = size_t(fat_->bytesPerCluster());
    const size_t perCluster = bpc / fat32SlotSize;
    const size_t slots = dir.bytes.size() / fat32SlotSize;
    Bytes work = dir.bytes;

    // Readers stop at the first 0x00 slot, so everything after it is free space; clearing it
    // keeps stale bytes there from turning into entries once slots follow the marker.
    size_t end = slots;
    for (size_t s = 0; s < slots; ++s)
        if (work[s * fat32SlotSize] == 0x00) {
            end = s;
            break;
        }
    std::fill(work.begin() + std::ptrdiff_t(end * fat32SlotSize), work.end(), 0);

    if (remove)
        for (size_t s = remove->firstSlot; s <= remove->shortSlot; ++s)
            work[s * fat32SlotSize] = 0xE5;

    // Each entry goes into the first free run that holds it, within one cluster whenever it
    // fits in one: clusters reach the disk one at a time, and an entry split over two would be
    // torn by a cut between them. Slots past the end of the chain are free, in new clusters.
    auto isFree = [&](size_t s) {
        return s * fat32SlotSize >= work.size() || work[s * fat32SlotSize] == 0x00 ||
               work[s * fat32SlotSize] == 0xE5;
    };
    size_t lastUsed = 0;
    // Per entry length, where the last search found room: placing entries only takes free
    // slots, so no run of that length can fit before it later in this update.
    std::vector<size_t> resumeAt;
    for (const auto& group : groups) {
        const size_t needed = group.size();
        if (resumeAt.size() <= needed)
            resumeAt.resize(needed + 1, 0);
        size_t start = 0;
        size_t run = 0;
        for (size_t s = resumeAt[needed]; run < needed; ++s) {
            if (needed <= perCluster && s % perCluster == 0)
                run = 0;
            if (!isFree(s)) {
                run = 0;
                continue;
            }
            if (run++ == 0)
                start = s;
        }
        resumeAt[needed] = start;
        const size_t groupEnd = start + needed;
        if (groupEnd * fat32SlotSize > work.size())
            work.resize((groupEnd + perCluster - 1) / perCluster * bpc, 0);
        for (size_t i = 0; i < needed; ++i)
            std::copy(group[i].begin(), group[i].end(),
                      work.begin() + std::ptrdiff_t((start + i) * fat32SlotSize));
        lastUsed = std::max(lastUsed, groupEnd);
    }
    if (work.size() / fat32SlotSize > fat32MaxDirectorySlots)
        throw AmigaDiskError::unsupportedOperation("directory has no room for more entries");
    // A free slot before the last entry must not read as the end marker.
    for (size_t s = 0; s < lastUsed; ++s)
        if (work[s * fat32SlotSize] == 0x00)
            work[s * fat32SlotSize] = 0xE5;

    std::vector<uint32_t> grown;
    const size_t extraClusters = work.size() / bpc - dir.chain.size();
    if (extraClusters > 0) {
        grown = fat_->allocateClusters(int64_t(extraClusters), std::nullopt);
        const uint8_t* const grownBytes = work.data() + slots * fat32SlotSize;
        try {
            // New clusters hold their slots before the chain reaches them (neighbours in one write).
            fat_->writeClusters(grown, ByteView(grownBytes, grown.size() * bpc));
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
    const Bytes original = std::move(dir.bytes);
    dir.bytes = std::move(work);
    dir.chain.insert(dir.chain.end(), grown.begin(), grown.end());
    writeChangedClusters(dir, original);
    dir.slotEntries = scanDirectorySlots(dir.bytes);
}

void FAT32Volume::writeChangedClusters(const Directory& dir, const Bytes& original) {
    // Clusters past `original` are new and written already.
    const size_t bpc = size_t(fat_->bytesPerCluster());
    for (size_t i = 0; i < original.size() / bpc; ++i) {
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
    dir.slotEntries = scanDirectorySlots(dir.bytes);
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
        Directory dir = loadDirectoryToWrite(current);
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
                {makeDirectoryEntries(components[i], shortName, 0x10, cluster, 0, currentFATDate(), 0)});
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
    Directory parent = loadDirectoryToWrite(directoryCluster(parentComponents));
    writeFileInto(parent, data, components);
}

void FAT32Volume::writeFileInto(Directory& parent, ByteView data,
                                const std::vector<std::string>& components) {
    const FAT32SlotEntry* existing = findSlot(parent, components.back());
    if (existing && existing->entry.isDirectory)
        throw AmigaDiskError::notAFile(joinPathComponents(components, components.size()));
    const int64_t bpc = fat_->bytesPerCluster();
    const int64_t clusters = (int64_t(data.size()) + bpc - 1) / bpc;
    const uint32_t first = fat_->allocateChain(clusters, std::nullopt);
    const PendingFile file{components.back(), first, uint32_t(data.size()), size_t(clusters)};
    try {
        fat_->writeChain(first, data);
    } catch (...) {
        releasePendingFile(file);
        flushQuietly(*fat_);
        throw;
    }
    placeFile(parent, file, components);
}

void FAT32Volume::releasePendingFile(const PendingFile& file) {
    if (file.firstCluster)
        for (uint32_t c : fat_->clusterChain(file.firstCluster, file.clusters))
            fat_->setEntry(c, 0);
}

void FAT32Volume::placeFile(Directory& parent, const PendingFile& file,
                            const std::vector<std::string>& components) {
    const std::string& name = file.name;
    const FAT32SlotEntry* existing = findSlot(parent, name);
    const std::optional<FAT32Entry> old =
        existing ? std::optional<FAT32Entry>(existing->entry) : std::nullopt;

    // The new data is in its own chain already; the old file stays whole until the entry
    // has been switched to the new chain. A replaced file's entry is changed where it stands,
    // in one write: moved into a free run elsewhere, a power cut between the writes of two
    // directory clusters would leave two entries for the name, or none.
    try {
        if (old && old->isDirectory)
            throw AmigaDiskError::notAFile(joinPathComponents(components, components.size()));
        fat_->writeEntries();
        if (existing) {
            pointEntryAt(parent, *existing, name, file.firstCluster, file.size);
        } else {
            FAT32ShortName shortName = chooseShortName(name, takenShortNames(parent, nullptr));
            replaceSlots(parent, nullptr,
                         {makeDirectoryEntries(name, shortName, 0x20, file.firstCluster, file.size,
                                               currentFATDate(), 0)});
        }
    } catch (...) {
        releasePendingFile(file);
        flushQuietly(*fat_);
        throw;
    }
    if (old && old->firstCluster >= 2 && fat_->isValidCluster(old->firstCluster)) {
        // Bounded by the old size, so a damaged chain cannot free clusters of other files.
        const int64_t bpc = fat_->bytesPerCluster();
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
    Directory parent = loadDirectoryToWrite(directoryCluster(parentComponents));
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
    Directory parent = loadDirectoryToWrite(directoryCluster(parentComponents));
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
                 {makeDirectoryEntries(newName, shortName, e.attributes, e.firstCluster, e.fileSize,
                                       e.writeDate, e.writeTime)});
    commit();
}

} // namespace DiskKit
