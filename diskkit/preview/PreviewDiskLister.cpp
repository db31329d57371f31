#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "diskkit/preview/PreviewTreeBuilder.hpp"

namespace VadozIrezEve {

namespace fs = std::filesystem;

namespace {

using WalkItem = PreviewTreeItem<std::string>;

// "" and "/" are roots: their children's paths are the name alone or "/" and the name.
std::string childPath(const std::string& parent, const std::string& name) {
    if (parent.empty())
        return name;
    if (parent.back() == '/')
        return parent + name;
    return parent + "/" + name;
}

// Lists a volume's tree from `rootPath`, directories first and then by name at every level.
// `listDirectory(path)` gives the items of one directory with their paths; a directory that
// cannot be listed is shown empty.
template <class ListDirectory>
std::vector<PreviewListing::Node> walkVolume(const std::string& rootPath, ListDirectory&& listDirectory,
                                             int64_t& budget, int64_t maxDepth) {
    auto itemsAt = [&](const std::string& path, int64_t depth) {
        std::vector<WalkItem> items;
        if (depth > maxDepth || budget <= 0)
            return items;
        try {
            items = listDirectory(path);
        } catch (const std::exception&) {
            return std::vector<WalkItem>{};
        }
        sortPreviewItems(items, true);
        return items;
    };
    return buildPreviewTree(
        itemsAt(rootPath, 0),
        [&](const WalkItem& item, int64_t depth) { return itemsAt(item.source, depth + 1); }, budget);
}

std::vector<PreviewListing::Node> walkAmigaVolume(AmigaVolumeOperations& volume, int64_t& budget,
                                                  int64_t maxDepth) {
    return walkVolume(
        "",
        [&](const std::string& path) {
            std::vector<WalkItem> items;
            for (auto& entry : volume.listEntries(path)) {
                std::string child = childPath(path, entry.name);
                items.push_back({std::move(entry.name), entry.isDirectory, entry.byteSize, std::move(child)});
            }
            return items;
        },
        budget, maxDepth);
}

std::vector<PreviewListing::Node> walkFAT32Volume(FAT32Volume& volume, int64_t& budget, int64_t maxDepth) {
    return walkVolume(
        "/",
        [&](const std::string& path) {
            std::vector<WalkItem> items;
            for (auto& entry : volume.listDirectory(path)) {
                std::string child = childPath(path, entry.name);
                items.push_back(
                    {std::move(entry.name), entry.isDirectory, int64_t(entry.fileSize), std::move(child)});
            }
            return items;
        },
        budget, maxDepth);
}

std::optional<std::string> amigaKind(uint32_t dosType) {
    if ((dosType & 0xFFFFFF00u) == 0x444F5300u && dosType <= 0x444F5307u && dosType != 0x444F5304u)
        return "FFS";
    if (KnownDosType::isPFS3(dosType))
        return "PFS3";
    return std::nullopt;
}

PreviewListing::Volume fat32Volume(const BlockDevicePtr& device, size_t slot, const MBRPartitionEntry& entry,
                                   int64_t& budget, int64_t maxDepth) {
    PreviewListing::Volume volume;
    volume.name = "BOOT";
    volume.kind = "FAT32";
    volume.sizeBytes = int64_t(entry.lbaSectors) * 512;
    try {
        FAT32Volume fat(device, int64_t(slot));
        volume.root = walkFAT32Volume(fat, budget, maxDepth);
    } catch (const std::exception&) {
        volume.note = "unreadable";
    }
    return volume;
}

PreviewListing::Volume amigaPartition(const BlockDevicePtr& device, int64_t slice,
                                      const PartitionBlock& partition, int64_t& budget, int64_t maxDepth) {
    PreviewListing::Volume volume;
    volume.name = partition.driveName;
    volume.bootable = partition.isBootable();
    try {
        volume.sizeBytes = partition.sizeBytes();
    } catch (const std::exception&) {
        // A geometry beyond 64 bits: the partition is listed, its size is unknown.
    }
    const auto kind = amigaKind(partition.dosType);
    if (!kind) {
        volume.kind = partition.dosTypeFormatted();
        volume.note = "unsupported filesystem";
        return volume;
    }
    volume.kind = *kind;
    AmigaVolumePtr opened;
    try {
        opened = openAmigaVolume(device, partition, slice);
    } catch (const std::exception&) {
        volume.note = "unreadable";
        return volume;
    }
    try {
        const AmigaVolumeInfo info = opened->volumeInfo();
        volume.volumeName = info.volumeName;
        volume.freeBytes = info.freeBytes;
    } catch (const std::exception&) {
    }
    volume.root = walkAmigaVolume(*opened, budget, maxDepth);
    return volume;
}

} // namespace

PreviewListing PreviewContainerLister::listDiskImage(const fs::path& url, int64_t maxEntries,
                                                     int64_t maxDepth) {
    PreviewListing listing;
    listing.title = url.filename().string();
    const BlockDevicePtr device = BlockDevice::open(url, 512, true);
    const Bytes first = device->read(0, 512);
    int64_t budget = maxEntries;

    int64_t slice = 0;
    if (MBRPartitionTable::hasSignature(first)) {
        std::optional<MBRPartitionTable> mbr;
        try {
            mbr = MBRPartitionTable::parse(first);
        } catch (const std::exception&) {
        }
        for (size_t slot = 0; mbr && slot < mbr->partitions.size(); ++slot) {
            const MBRPartitionEntry& entry = mbr->partitions[slot];
            if (entry.partitionType == 0x0B || entry.partitionType == 0x0C)
                listing.volumes.push_back(fat32Volume(device, slot, entry, budget, maxDepth));
            else if (entry.partitionType == MBRPartitionEntry::typeAmigaRDB)
                slice = entry.lbaStart;
        }
    }

    std::optional<RigidDiskBlock> rdb;
    try {
        rdb = RigidDiskBlock::scan(*device, slice);
    } catch (const std::exception&) {
    }
    if (rdb) {
        for (const auto& partition : rdb->partitionBlocks)
            listing.volumes.push_back(amigaPartition(device, slice, partition, budget, maxDepth));
    }
    if (listing.volumes.empty())
        throw AmigaDiskError::rdskNotFound();
    listing.truncated = budget <= 0;
    return listing;
}

PreviewListing PreviewContainerLister::listFloppy(const fs::path& url, int64_t maxEntries, int64_t maxDepth) {
    PreviewListing listing;
    listing.title = url.filename().string();
    const auto floppy = FFSFileSystem::openADF(url, true);
    PreviewListing::Volume volume;
    volume.kind = "ADF";
    try {
        const AmigaVolumeInfo info = floppy->volumeInfo();
        volume.name = info.volumeName;
        volume.volumeName = info.volumeName;
        volume.sizeBytes = info.totalBytes;
        volume.freeBytes = info.freeBytes;
    } catch (const std::exception&) {
        volume.name = url.stem().string();
    }
    int64_t budget = maxEntries;
    volume.root = walkAmigaVolume(*floppy, budget, maxDepth);
    listing.volumes.push_back(std::move(volume));
    listing.truncated = budget <= 0;
    return listing;
}

} // namespace VadozIrezEve
