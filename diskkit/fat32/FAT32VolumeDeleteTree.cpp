#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace DiskKit {

void FAT32Volume::deleteTree(const std::string& path, int maxDepth) {
    const auto components = splitPathComponents(path);
    if (components.empty())
        throw AmigaDiskError::unsupportedOperation("cannot delete the volume root");
    // The root and every folder on the way down: a damaged entry inside the tree that leads back
    // to one of them must never get their clusters freed.
    std::set<uint32_t> folders;
    for (size_t i = 0; i < components.size(); ++i)
        folders.insert(directoryCluster(
            std::vector<std::string>(components.begin(), components.begin() + std::ptrdiff_t(i))));
    const uint32_t parentCluster =
        directoryCluster(std::vector<std::string>(components.begin(), components.end() - 1));
    Directory parent = loadDirectoryToWrite(parentCluster);
    const FAT32SlotEntry* found = findSlot(parent, components.back());
    if (!found)
        return;
    requireWritable();

    // The whole tree is read before anything is written, so a refusal changes nothing.
    const int64_t bpc = fat_->bytesPerCluster();
    std::vector<uint32_t> clusters;
    struct Item {
        FAT32Entry entry;
        std::string path;
        int depth;
    };
    std::vector<Item> todo{{found->entry, joinPathComponents(components), 0}};
    while (!todo.empty()) {
        const Item item = std::move(todo.back());
        todo.pop_back();
        const uint32_t first = item.entry.firstCluster;
        const bool hasChain = first >= 2 && fat_->isValidCluster(first);
        if (item.entry.isDirectory) {
            if (item.depth > maxDepth)
                throw AmigaDiskError::unsupportedOperation(
                    "folder tree deeper than " + std::to_string(maxDepth) + " levels: " + item.path);
            if (!hasChain)
                continue;
            if (!folders.insert(first).second)
                throw AmigaDiskError::readFailed(fat_->clusterByteOffset(first), bpc,
                                                 "damaged FAT32 folder tree: '" + item.path +
                                                     "' leads to a folder met before");
            const Directory folder = loadDirectory(first);
            for (const auto& slot : folder.slotEntries)
                if (slot.entry.name != "." && slot.entry.name != "..")
                    todo.push_back({slot.entry, item.path + "/" + slot.entry.name, item.depth + 1});
            clusters.insert(clusters.end(), folder.chain.begin(), folder.chain.end());
        } else if (hasChain && !folders.count(first)) {
            // Bounded by the size, so a damaged chain cannot free clusters of other files.
            const auto chain =
                fat_->clusterChain(first, size_t((int64_t(item.entry.fileSize) + bpc - 1) / bpc));
            clusters.insert(clusters.end(), chain.begin(), chain.end());
        }
    }

    // The entry goes first, in one update of its folder; the freed clusters reach the FAT after
    // it. A cut in between leaves the tree's clusters allocated and reachable from nothing,
    // which fsck frees; never an entry on clusters that a later write could hand out again.
    replaceSlots(parent, found, {});
    for (uint32_t c : clusters)
        fat_->setEntry(c, 0);
    commit();
}

} // namespace DiskKit
