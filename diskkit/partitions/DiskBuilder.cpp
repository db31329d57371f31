#include "diskkit/partitions/DiskBuilder.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <system_error>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/FileReplacement.hpp"
#include "diskkit/device/ScratchPaths.hpp"
#include "diskkit/partitions/DiskGeometry.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/partitions/RdbAreaWalk.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit::DiskBuilder {

namespace {
constexpr uint32_t noBlock = 0xFFFFFFFF;
constexpr uint32_t defaultFirstPartitionBlock = 3;

struct CylinderRange {
    uint32_t low = 0;
    uint32_t high = 0;
};

// Everything a slice write needs, worked out and checked before a single byte is written.
struct SlicePlan {
    DiskGeometry geometry;
    std::vector<CylinderRange> cylinders;
    uint32_t fileSysHdrList = noBlock;
    uint32_t firstPartitionBlock = defaultFirstPartitionBlock;
};

DiskGeometry standardGeometry(int64_t sizeBytes) {
    return DiskGeometry::fromSize(sizeBytes, DiskGeometry::standardBlockSize, DiskGeometry::standardHeads,
                                  DiskGeometry::standardSectors);
}

bool equalsIgnoringASCIICase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

SlicePlan planSlice(int64_t sliceBytes, const std::vector<PartitionSpec>& specs, uint32_t fileSysHdrList,
                    uint32_t firstPartitionBlock) {
    SlicePlan plan;
    plan.geometry = standardGeometry(sliceBytes);
    plan.fileSysHdrList = fileSysHdrList;
    plan.firstPartitionBlock = firstPartitionBlock;
    const uint64_t hiCylinder = plan.geometry.hiCylinder();
    uint64_t next = DiskGeometry::rdbReservedCylinders;
    for (size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        if (spec.sectorsPerFSBlock > PartitionBlock::maxSectorsPerFSBlock)
            throw AmigaDiskError::invalidGeometry("partition '" + spec.name + "' sectorsPerFSBlock " +
                                                  std::to_string(spec.sectorsPerFSBlock) + " exceeds " +
                                                  std::to_string(PartitionBlock::maxSectorsPerFSBlock));
        // Device names are matched without regard to case, on the Amiga and by every command.
        for (size_t j = 0; j < i; ++j)
            if (equalsIgnoringASCIICase(specs[j].name, spec.name))
                throw AmigaDiskError::invalidName(spec.name, "two partitions have this device name");
        uint64_t low = next;
        uint64_t high;
        if (i + 1 == specs.size() || spec.sizeCylinders == 0) {
            high = hiCylinder;
            // The last partition runs to the end, but a size it was given must still fit:
            // silently giving it another size than asked for hides a mistake in the layout.
            if (spec.sizeCylinders != 0 && low <= hiCylinder && low + spec.sizeCylinders - 1 > hiCylinder)
                throw AmigaDiskError::invalidGeometry(
                    "partition '" + spec.name + "' highCyl " + std::to_string(low + spec.sizeCylinders - 1) +
                    " exceeds disk hiCylinder " + std::to_string(hiCylinder));
        } else {
            high = low + spec.sizeCylinders - 1;
            if (high > hiCylinder)
                throw AmigaDiskError::invalidGeometry("partition '" + spec.name + "' highCyl " +
                                                      std::to_string(high) + " exceeds disk hiCylinder " +
                                                      std::to_string(hiCylinder));
        }
        if (high < low)
            throw AmigaDiskError::invalidGeometry("partition '" + spec.name +
                                                  "' has zero-length cylinder range [" + std::to_string(low) +
                                                  "\u2013" + std::to_string(high) + "]");
        plan.cylinders.push_back({uint32_t(low), uint32_t(high)});
        next = high + 1;
    }
    // The partition blocks must stay inside the RDB area: past it they would overwrite the
    // first partition's data.
    if (!specs.empty()) {
        uint64_t last = uint64_t(firstPartitionBlock) + specs.size() - 1;
        if (last > plan.geometry.rdbBlockHi())
            throw AmigaDiskError::rdskBlockOutOfRange(uint32_t(std::min<uint64_t>(last, UINT32_MAX)),
                                                      plan.geometry.rdbBlockHi());
    }
    return plan;
}

void writeSlice(BlockDevice& device, int64_t slice, const std::vector<PartitionSpec>& specs,
                const SlicePlan& plan, uint32_t staleBelow) {
    const uint32_t P = plan.firstPartitionBlock;
    for (size_t i = 0; i < specs.size(); ++i) {
        const auto& s = specs[i];
        auto part = PartitionBlock::make(s.name, s.dosType, plan.cylinders[i].low, plan.cylinders[i].high,
                                         plan.geometry, s.isBootable, s.bootPriority, s.sectorsPerFSBlock,
                                         s.maxTransfer, s.mask, s.noMount);
        uint32_t next = i + 1 < specs.size() ? uint32_t(P + i + 1) : noBlock;
        device.writeBlock(part.serialize(next), slice + P + int64_t(i));
    }
    // The new chain is on the disk before the RDSK points at it, and the old one is only
    // cleared after: a power cut leaves the old or the new layout, never a mix.
    device.sync();
    auto rdsk = RigidDiskBlock::make(plan.geometry, "VadozIrezEve", "Virtual Disk", "1.0");
    uint32_t lastPart = specs.empty() ? 0 : uint32_t(P + specs.size() - 1);
    uint32_t highest = std::max(lastPart, P >= 4 ? P - 1 : 0u);
    device.writeBlock(rdsk.serialize(specs.empty() ? noBlock : P, plan.fileSysHdrList, highest), slice);
    device.sync();
    // Stale partition blocks outside the new chain would otherwise be found again as unlinked
    // partitions.
    for (uint32_t n = 1; n < std::max(P, staleBelow); ++n) {
        if (n >= P && n <= lastPart && !specs.empty())
            continue;
        Bytes block = device.readBlock(slice + n);
        if (block.size() >= 4 && readBE32(block, 0) == PartitionBlock::identifier)
            device.writeBlock(Bytes(512, 0), slice + n);
    }
}

} // namespace

void build(const std::filesystem::path& url, int64_t sizeBytes, const DiskLayout& layout) {
    // Check the whole request before creating anything.
    const std::vector<PartitionSpec>* specs = nullptr;
    int64_t slice = 0;
    std::optional<Bytes> mbr;
    if (const auto* card = std::get_if<DiskLayout::MbrPlusRDB>(&layout.value)) {
        if (sizeBytes < 0 || sizeBytes / 512 > int64_t(UINT32_MAX))
            throw AmigaDiskError::invalidGeometry("image of " + std::to_string(sizeBytes) +
                                                  " bytes cannot be described by an MBR (limit 2 TiB)");
        const uint64_t totalSectors = uint64_t(sizeBytes / 512);
        const uint64_t fatEnd = uint64_t(card->fatStartLBA) + card->fatSectorCount;
        if (card->fatStartLBA == 0 || card->fatSectorCount == 0 || fatEnd > card->rdbStartLBA ||
            fatEnd > totalSectors)
            throw AmigaDiskError::invalidGeometry(
                "FAT32 partition at sector " + std::to_string(card->fatStartLBA) + " of " +
                std::to_string(card->fatSectorCount) + " sectors must lie after the MBR, inside the image (" +
                std::to_string(totalSectors) + " sectors) and below the RDB slice at sector " +
                std::to_string(card->rdbStartLBA));
        if (card->rdbStartLBA >= totalSectors)
            throw AmigaDiskError::invalidGeometry("RDB slice at sector " + std::to_string(card->rdbStartLBA) +
                                                  " lies beyond the image end (" +
                                                  std::to_string(totalSectors) + " sectors)");
        specs = &card->partitions;
        slice = card->rdbStartLBA;
        mbr = MBRPartitionTable::serialize({{MBRPartitionEntry::activeStatus, MBRPartitionEntry::typeFAT32LBA,
                                             card->fatStartLBA, card->fatSectorCount},
                                            {0x00, MBRPartitionEntry::typeAmigaRDB, card->rdbStartLBA,
                                             uint32_t(totalSectors - card->rdbStartLBA)}});
    } else {
        specs = &std::get<DiskLayout::PureRDB>(layout.value).partitions;
    }
    SlicePlan plan = planSlice(sizeBytes - slice * 512, *specs, noBlock, defaultFirstPartitionBlock);

    // A link at `url` stays, and the file it names is replaced.
    std::filesystem::path destination;
    try {
        destination = replacedFile(url);
    } catch (const std::system_error& error) {
        throw AmigaDiskError::writeFailed(0, sizeBytes, error.what());
    }
    const auto temporary = hiddenSibling(destination, "building");
    // What replaces a scratch image is scratch as well: it becomes that image, whose one flush
    // comes when the build has finished it.
    std::optional<ScratchPath> scratch;
    if (isScratchPath(destination))
        scratch.emplace(temporary);
    // Created with the mode of the file it replaces, before its first byte: never more open than it.
    try {
        createReplacementFile(temporary, destination);
    } catch (const std::system_error& error) {
        throw AmigaDiskError::writeFailed(0, sizeBytes, error.what());
    }
    try {
        BlockDevice::createBlank(temporary, sizeBytes);
        {
            BlockDevice device(temporary, 512, false);
            if (mbr)
                device.writeBlock(*mbr, 0);
            writeSlice(device, slice, *specs, plan, 0);
            device.sync();
        }
        std::filesystem::rename(temporary, destination);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
    syncFolderOf(destination);
}

void reinitPartitions(const std::filesystem::path& url, int64_t sliceStartLBA, int64_t sliceSizeBytes,
                      const std::vector<PartitionSpec>& partitions) {
    BlockDevice device(url, 512, false);
    reinitPartitions(device, sliceStartLBA, sliceSizeBytes, partitions);
}

void reinitPartitions(BlockDevice& device, int64_t sliceStartLBA, int64_t sliceSizeBytes,
                      const std::vector<PartitionSpec>& partitions) {
    if (sliceStartLBA < 0 || sliceSizeBytes < 0 || sliceStartLBA > INT64_MAX / 512 ||
        sliceStartLBA * 512 > INT64_MAX - sliceSizeBytes ||
        sliceStartLBA * 512 + sliceSizeBytes > device.size())
        throw AmigaDiskError::invalidGeometry("slice of " + std::to_string(sliceSizeBytes) +
                                              " bytes at sector " + std::to_string(sliceStartLBA) +
                                              " does not lie inside the image (" +
                                              std::to_string(device.size()) + " bytes)");

    uint32_t F = noBlock;
    uint32_t P = defaultFirstPartitionBlock;
    std::set<uint32_t> linked;
    try {
        auto rdsk = RigidDiskBlock::parse(device.readBlock(sliceStartLBA));
        F = rdsk.fileSysHdrList;
        if (rdsk.partitionList != noBlock)
            linked = RdbAreaWalk::partitionBlocks(device, sliceStartLBA, rdsk.partitionList);
    } catch (const AmigaDiskError&) {
        // No usable RDSK block: build a fresh RDB with no registered filesystems.
    }
    if (F != noBlock) {
        auto used = RdbAreaWalk::headerAndCodeBlocks(device, sliceStartLBA, F);
        used.erase(0);
        if (!used.empty() && *used.rbegin() >= 3) {
            uint32_t h = *used.rbegin();
            if (h == UINT32_MAX)
                throw AmigaDiskError::rdskBlockOutOfRange(h, UINT32_MAX);
            P = h + 1;
        }
    }
    SlicePlan plan = planSlice(sliceSizeBytes, partitions, F, P);
    // The new partition blocks go past the ones the RDSK links now, so those stay whole until
    // the RDSK switches; only when the RDB area has no room for that are they overwritten.
    const uint64_t count = partitions.size();
    uint64_t start = P;
    for (auto it = linked.lower_bound(uint32_t(start));
         count > 0 && it != linked.end() && *it < start + count; it = linked.lower_bound(uint32_t(start)))
        start = uint64_t(*it) + 1;
    if (start + count <= uint64_t(plan.geometry.rdbBlockHi()) + 1)
        plan.firstPartitionBlock = uint32_t(start);
    const uint32_t staleBelow = linked.empty() ? 0 : *linked.rbegin() + 1;
    writeSlice(device, sliceStartLBA, partitions, plan, staleBelow);
    device.sync();
}

} // namespace DiskKit::DiskBuilder
