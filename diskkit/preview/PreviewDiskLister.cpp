#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "diskkit/preview/PreviewTreeBuilder.hpp"

#include <algorithm>
#include <limits>

namespace DiskKit {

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

// A name no path can lead through to a child of its directory (empty, ".", "..", or holding a
// separator): the walk lists the item but does not go into it, since its path would lead back to
// the directory itself or elsewhere, as names read with the wrong DOS type do.
bool leadsElsewhere(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find_first_of("/:") != std::string::npos;
}

// Every item of a volume takes a block of its own, of at least 512 bytes: a walk that finds more
// items than that goes round in circles.
int64_t itemCapOf(int64_t volumeBytes) {
    return volumeBytes > 0 ? volumeBytes / 512 : std::numeric_limits<int64_t>::max();
}

// Lists a volume's tree from `rootPath`, directories first and then by name at every level, at
// most `itemCap` nodes of the budget. `listDirectory(path)` gives the items of one directory with
// their paths; a directory that cannot be listed is shown empty. `cut` is set when the volume's
// own cap ended the walk.
template <class ListDirectory>
std::vector<PreviewListing::Node> walkVolume(const std::string& rootPath, ListDirectory&& listDirectory,
                                             int64_t& budget, int64_t maxDepth, int64_t itemCap, bool& cut) {
    int64_t allowed = std::min(budget, itemCap);
    const int64_t start = allowed;
    auto itemsAt = [&](const std::string& path, int64_t depth) {
        std::vector<WalkItem> items;
        if (depth > maxDepth || allowed <= 0)
            return items;
        try {
            items = listDirectory(path);
        } catch (const std::exception&) {
            return std::vector<WalkItem>{};
        }
        sortPreviewItems(items, true);
        return items;
    };
    auto nodes = buildPreviewTree(
        itemsAt(rootPath, 0),
        [&](const WalkItem& item, int64_t depth) {
            return leadsElsewhere(item.name) ? std::vector<WalkItem>{} : itemsAt(item.source, depth + 1);
        },
        allowed);
    budget -= start - allowed;
    if (allowed <= 0 && budget > 0)
        cut = true;
    return nodes;
}

std::vector<PreviewListing::Node> walkAmigaVolume(AmigaVolumeOperations& volume, int64_t& budget,
                                                  int64_t maxDepth, int64_t volumeBytes, bool& cut) {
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
        budget, maxDepth, itemCapOf(volumeBytes), cut);
}

std::vector<PreviewListing::Node> walkFAT32Volume(FAT32Volume& volume, int64_t& budget, int64_t maxDepth,
                                                  int64_t volumeBytes, bool& cut) {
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
        budget, maxDepth, itemCapOf(volumeBytes), cut);
}

std::optional<std::string> amigaKind(uint32_t dosType) {
    if ((dosType & 0xFFFFFF00u) == 0x444F5300u && dosType <= 0x444F5307u && dosType != 0x444F5304u)
        return "FFS";
    if (KnownDosType::isPFS3(dosType))
        return "PFS3";
    return std::nullopt;
}

PreviewListing::Volume fat32Volume(const BlockDevicePtr& device, size_t slot, const MBRPartitionEntry& entry,
                                   int64_t& budget, int64_t maxDepth, bool& cut) {
    PreviewListing::Volume volume;
    volume.name = "BOOT";
    volume.kind = "FAT32";
    volume.sizeBytes = int64_t(entry.lbaSectors) * 512;
    try {
        FAT32Volume fat(device, int64_t(slot));
        volume.root = walkFAT32Volume(fat, budget, maxDepth, volume.sizeBytes, cut);
    } catch (const std::exception&) {
        volume.note = "unreadable";
    }
    return volume;
}

PreviewListing::Volume amigaPartition(const BlockDevicePtr& device, int64_t slice, const RDBPartition& found,
                                      int64_t& budget, int64_t maxDepth, bool& cut) {
    const PartitionBlock& partition = found.block;
    PreviewListing::Volume volume;
    volume.name = partition.driveName;
    volume.bootable = partition.isBootable();
    // Without a place on the disk (cylinders backwards, a geometry beyond 64 bits) the partition
    // is listed with its size unknown.
    volume.sizeBytes = found.sizeBytes();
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
    int64_t volumeBytes = volume.sizeBytes;
    try {
        const AmigaVolumeInfo info = opened->volumeInfo();
        volume.volumeName = info.volumeName;
        volume.freeBytes = info.freeBytes;
        if (info.totalBytes > 0)
            volumeBytes = volumeBytes > 0 ? std::min(volumeBytes, info.totalBytes) : info.totalBytes;
    } catch (const std::exception&) {
    }
    volume.root = walkAmigaVolume(*opened, budget, maxDepth, volumeBytes, cut);
    return volume;
}

} // namespace

PreviewListing PreviewContainerLister::listDiskImage(const fs::path& url, int64_t maxEntries,
                                                     int64_t maxDepth) {
    PreviewListing listing;
    listing.title = url.filename().string();
    const BlockDevicePtr device = BlockDevice::open(url, 512, true);
    const DiskTables tables = DiskImage::walk(*device);
    int64_t budget = maxEntries;
    bool cut = false;
    for (const size_t slot : tables.fat32Slots())
        listing.volumes.push_back(
            fat32Volume(device, slot, tables.mbr->partitions[slot], budget, maxDepth, cut));
    const RDBSlice& slice = tables.primarySlice();
    for (const auto& partition : slice.partitions)
        listing.volumes.push_back(amigaPartition(device, slice.startLBA, partition, budget, maxDepth, cut));
    if (listing.volumes.empty())
        throw AmigaDiskError::rdskNotFound();
    listing.truncated = budget <= 0 || cut;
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
    bool cut = false;
    std::error_code ec;
    const auto fileBytes = fs::file_size(url, ec);
    const int64_t volumeBytes = volume.sizeBytes > 0 ? volume.sizeBytes : ec ? 0 : int64_t(fileBytes);
    volume.root = walkAmigaVolume(*floppy, budget, maxDepth, volumeBytes, cut);
    listing.volumes.push_back(std::move(volume));
    listing.truncated = budget <= 0 || cut;
    return listing;
}

} // namespace DiskKit
