#include <vector>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"

namespace DiskKit {

namespace {

[[noreturn]] void damaged(int64_t partitionStart, const std::string& what) {
    throw AmigaDiskError::readFailed(partitionStart, 0,
                                     "damaged FAT32 partition: " + what + " (repair it with fsck.fat first)");
}

} // namespace

// The allocator trusts the table: a cluster an entry still names but the table holds free would be
// handed to the next new file, and a cluster two entries share is freed under the other when one
// goes. Either way a write damages a file it never meant to touch, so such a partition takes none.
// An entry naming no cluster at all holds nothing the allocator could hand out, and is left to the
// write paths that meet it.
void FAT32Volume::requireSoundChains() {
    if (chainsChecked_)
        return;
    FAT32Table& fat = *fat_;
    std::vector<bool> named(size_t(fat.clusterCount()) + 2, false);
    const auto claim = [&](uint32_t first, const std::string& path) {
        if (!fat.isValidCluster(first))
            return false;
        if (fat.chainIsDamaged(first))
            damaged(fat.partitionStart(), "the table does not hold the clusters of \"" + path + "\"");
        for (uint32_t c : fat.clusterChain(first)) {
            if (named[c])
                damaged(fat.partitionStart(), "\"" + path + "\" shares its clusters with another entry");
            named[c] = true;
        }
        return true;
    };
    std::vector<std::pair<uint32_t, std::string>> folders{{fat.bpb().rootCluster, ""}};
    if (!claim(fat.bpb().rootCluster, "/"))
        damaged(fat.partitionStart(), "the root folder names no cluster");
    while (!folders.empty()) {
        const auto [cluster, path] = folders.back();
        folders.pop_back();
        for (const auto& slot : loadDirectory(cluster).slotEntries) {
            const FAT32Entry& entry = slot.entry;
            if (entry.name == "." || entry.name == "..")
                continue;
            const std::string child = path + "/" + entry.name;
            // A folder whose clusters were claimed already (a loop of folders) was refused above.
            if (claim(entry.firstCluster, child) && entry.isDirectory)
                folders.emplace_back(entry.firstCluster, child);
        }
    }
    chainsChecked_ = true;
}

} // namespace DiskKit
