#include "buildkit/inspect/FreeSpaceMap.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "buildkit/inspect/PFS3UsedBlocks.hpp"
#include "diskkit/fat32/FAT32BPB.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"

namespace BuildKit::FreeSpaceMap {

using DiskKit::BlockDevice;
using DiskKit::BlockDevicePtr;
using DiskKit::Bytes;
using DiskKit::PartitionBlock;

namespace {

constexpr int64_t sector = 512;

// Marks runs of free units [first, first + count) as byte ranges, joining neighbours.
class RunCollector {
public:
    RunCollector(int64_t base, int64_t unitBytes) : base_(base), unit_(unitBytes) {}
    void unit(int64_t index, bool free) {
        if (free && runStart_ < 0)
            runStart_ = index;
        if (!free)
            close(index);
    }
    std::vector<Region> finish(int64_t end) {
        close(end);
        return std::move(out_);
    }

private:
    void close(int64_t index) {
        if (runStart_ >= 0)
            out_.push_back({base_ + runStart_ * unit_, (index - runStart_) * unit_});
        runStart_ = -1;
    }
    int64_t base_;
    int64_t unit_;
    int64_t runStart_ = -1;
    std::vector<Region> out_;
};

// A FAT32 volume: clusters whose entry is 0 in every FAT copy.
std::vector<Region> fat32Free(BlockDevice& device, int64_t start, int64_t room) {
    const DiskKit::FAT32BPB bpb(device.read(start, sector));
    bpb.checkGeometry(room);
    const uint32_t clusters = bpb.clusterCount();
    const int64_t entries = int64_t(clusters) + 2;
    std::vector<bool> used(size_t(entries), false);
    constexpr int64_t piece = 1024 * 1024;
    for (int64_t copy = 0; copy < bpb.fatCount; ++copy) {
        const int64_t fat = start + int64_t(bpb.fatSectorOffset(copy)) * bpb.bytesPerSector;
        for (int64_t at = 0; at < entries * 4; at += piece) {
            const Bytes bytes = device.read(fat + at, std::min(piece, entries * 4 - at));
            for (size_t k = 0; k + 4 <= bytes.size(); k += 4)
                if (DiskKit::readLE32(bytes, k) & 0x0FFFFFFF)
                    used[size_t(at / 4) + k / 4] = true;
        }
    }
    RunCollector runs(start + int64_t(bpb.clusterOffset(2)), bpb.bytesPerCluster());
    for (int64_t c = 2; c < entries; ++c)
        runs.unit(c - 2, !used[size_t(c)]);
    return runs.finish(entries - 2);
}

// An FFS/OFS volume: blocks its tree does not reach (boot, root, bitmap, headers, extension and
// data blocks are reached). Directory caches are not walked, so such a volume gives nothing away.
std::vector<Region> ffsFree(const BlockDevicePtr& device, const PartitionBlock& partition, int64_t slice) {
    DiskKit::FFSFileSystem volume(device, slice, DiskKit::FFSPartition::from(partition));
    if (volume.flags().isDirCache)
        return {};
    const std::vector<bool> used = volume.collectUsedBlocks();
    RunCollector runs(volume.partitionStartByte(), volume.layout().fsBlockSize);
    for (size_t b = 0; b < used.size(); ++b)
        runs.unit(int64_t(b), !used[b]);
    return runs.finish(int64_t(used.size()));
}

// Reads of one partition, those of a reserved block or two served from 64 KiB windows read
// whole: a format lays a PFS3 volume's bitmap blocks out side by side, and a read each made the
// thousand or more of a large card partition as many waits on a cold disk. A window that cannot
// be read leaves the read to go on its own, where its own failure is reported.
class WindowedReads {
public:
    WindowedReads(BlockDevice& device, int64_t start, int64_t size)
        : device_(device), start_(start), size_(size) {}
    Bytes operator()(int64_t offset, int64_t length) {
        const int64_t first = offset / kWindow * kWindow;
        if (length <= kSmallRead && offset >= 0 && offset + length <= first + kWindow) {
            if (const Bytes* window = windowAt(first);
                window && offset + length <= first + int64_t(window->size()))
                return Bytes(window->begin() + (offset - first), window->begin() + (offset - first + length));
        }
        return device_.read(start_ + offset, length);
    }

private:
    static constexpr int64_t kWindow = 64 << 10;
    static constexpr int64_t kSmallRead = 4096;
    static constexpr size_t kKept = 8;

    const Bytes* windowAt(int64_t first) {
        for (const auto& [at, bytes] : windows_)
            if (at == first)
                return &bytes;
        if (first >= size_)
            return nullptr;
        Bytes bytes;
        try {
            bytes = device_.read(start_ + first, std::min(kWindow, size_ - first));
        } catch (const std::exception&) {
            return nullptr;
        }
        if (windows_.size() >= kKept)
            windows_.erase(windows_.begin());
        windows_.emplace_back(first, std::move(bytes));
        return &windows_.back().second;
    }

    BlockDevice& device_;
    int64_t start_;
    int64_t size_;
    std::vector<std::pair<int64_t, Bytes>> windows_;
};

// A PFS3 volume: sectors outside its metadata and its data bitmap.
std::vector<Region> pfs3Free(BlockDevice& device, const PartitionBlock& partition, int64_t slice) {
    const auto range = partition.deviceByteRange(slice);
    const int64_t sectorSize = int64_t(partition.sizeBlock == 0 ? 128 : partition.sizeBlock) * 4;
    const int64_t totalSectors = range.size() / sectorSize;
    const PFS3UsedBlocks::ReadFunction read =
        WindowedReads(device, range.start, std::min(range.size(), device.size() - range.start));
    auto [root, runs] = PFS3UsedBlocks::metadataRuns(read, sectorSize, totalSectors);
    auto data = PFS3UsedBlocks::dataRuns(root, totalSectors, read, sectorSize);
    runs.insert(runs.end(), data.begin(), data.end());
    std::vector<Region> used;
    for (const auto& run : PFS3UsedBlocks::coalesce(std::move(runs), 0))
        used.push_back({range.start + run.first * sectorSize, run.count * sectorSize});
    std::vector<Region> free;
    for (const auto& gap : complement(used, range.start + totalSectors * sectorSize))
        if (gap.end() > range.start)
            free.push_back(
                {std::max(gap.offset, range.start), gap.end() - std::max(gap.offset, range.start)});
    return free;
}

struct Claim {
    int64_t start = 0;
    int64_t end = 0;
    // An MBR slice of type 0x76 whose Rigid Disk Block was read: it holds Amiga partitions, not
    // a filesystem of its own.
    bool rdbSlice = false;
    // Which table lists it, and where: "partition 2 of the MBR", "DH0 of the Rigid Disk Block at
    // block 0".
    std::string name;
};

std::string sectorsOf(const Claim& claim) {
    return std::to_string(claim.start / sector) + "–" + std::to_string(claim.end / sector - 1);
}

void note(std::vector<std::string>& notes, std::string text) {
    if (std::find(notes.begin(), notes.end(), text) == notes.end())
        notes.push_back(std::move(text));
}

// The free ranges of one volume less what any other claim overlapping it covers; only the RDB
// slice that holds an Amiga partition is its container rather than a rival. Any other partition
// around it (a FAT32 volume whose table lists it nowhere) may keep its files there.
std::vector<Region> uncontested(std::vector<Region> free, const Claim& own, const std::vector<Claim>& claims,
                                std::vector<std::string>& notes) {
    for (const auto& other : claims) {
        const bool same = other.start == own.start && other.end == own.end && other.rdbSlice == own.rdbSlice;
        const bool container = other.rdbSlice && other.start <= own.start && other.end >= own.end;
        if (same || container || other.end <= own.start || other.start >= own.end)
            continue;
        note(notes, own.name + " (sectors " + sectorsOf(own) + ") and " + other.name + " (sectors " +
                        sectorsOf(other) + ") overlap: free space of " + own.name + " where " + other.name +
                        " lies is written too");
        std::vector<Region> next;
        for (const auto& r : free) {
            if (r.offset < other.start)
                next.push_back({r.offset, std::min(r.end(), other.start) - r.offset});
            if (r.end() > other.end)
                next.push_back({std::max(r.offset, other.end), r.end() - std::max(r.offset, other.end)});
        }
        free = std::move(next);
    }
    return free;
}

// Two partitions with exactly the same range are rivals too: neither may give the other's
// bytes away.
bool sharedByAnother(const Claim& own, const std::vector<Claim>& claims) {
    return std::count_if(claims.begin(), claims.end(),
                         [&](const Claim& c) { return c.start == own.start && c.end == own.end; }) > 1;
}

// A volume's own boot sector (a FAT or NTFS disk without a partition table, as a USB stick may be
// formatted) carries the boot signature too, with code where a table would be.
bool isVolumeBootSector(const Bytes& first) {
    auto textAt = [&](size_t offset, std::string_view text) {
        return std::equal(text.begin(), text.end(), first.begin() + offset);
    };
    return textAt(3, "NTFS    ") || textAt(3, "EXFAT   ") || textAt(0x36, "FAT") || textAt(0x52, "FAT32   ");
}

// A table whose every entry could be one: known status, a type, a start past the table itself, a
// length, and no two entries overlapping. Only then does space outside its entries count as
// outside every partition. What is wrong with it otherwise, naming the entries.
std::optional<std::string> implausibility(const DiskKit::MBRPartitionTable& table) {
    std::vector<Claim> entries;
    for (size_t k = 0; k < table.partitions.size(); ++k) {
        const auto& entry = table.partitions[k];
        if (entry.isEmpty())
            continue;
        const std::string name = "partition " + std::to_string(k + 1) + " of the MBR";
        if (entry.status != 0x00 && entry.status != 0x80)
            return name + " has no valid status";
        if (entry.partitionType == 0)
            return name + " has no type";
        if (entry.lbaStart == 0 || entry.lbaSectors == 0)
            return name + (entry.lbaStart == 0 ? " starts on the table itself" : " has no length");
        entries.push_back({int64_t(entry.lbaStart) * sector,
                           (int64_t(entry.lbaStart) + int64_t(entry.lbaSectors)) * sector, false, name});
    }
    if (entries.empty())
        return std::string("the MBR lists no partition");
    for (size_t a = 0; a < entries.size(); ++a)
        for (size_t b = a + 1; b < entries.size(); ++b)
            if (entries[a].start < entries[b].end && entries[b].start < entries[a].end)
                return entries[a].name + " (sectors " + sectorsOf(entries[a]) + ") and " + entries[b].name +
                       " (sectors " + sectorsOf(entries[b]) + ") overlap";
    return std::nullopt;
}

} // namespace

std::vector<Region> complement(const std::vector<Region>& ranges, int64_t size) {
    std::vector<Region> out;
    int64_t at = 0;
    for (const auto& r : ranges) {
        if (r.offset > at)
            out.push_back({at, std::min(r.offset, size) - at});
        at = std::max(at, r.end());
        if (at >= size)
            break;
    }
    if (at < size)
        out.push_back({at, size - at});
    std::erase_if(out, [](const Region& r) { return r.length <= 0; });
    return out;
}

std::vector<Region> freeRanges(const BlockDevicePtr& device) {
    return layout(device).free;
}

Layout layout(const BlockDevicePtr& device, bool readFilesystems) {
    Layout out;
    out.partitionStarts.push_back(0);
    // Where the walk must stop, nothing is free; the starts found so far stay.
    auto nothingFree = [&](std::string why) {
        out.free.clear();
        out.keptBecause.push_back(std::move(why));
        std::sort(out.partitionStarts.begin(), out.partitionStarts.end());
        out.partitionStarts.erase(std::unique(out.partitionStarts.begin(), out.partitionStarts.end()),
                                  out.partitionStarts.end());
        return out;
    };
    const int64_t size = device->size();
    const DiskKit::DiskTables tables = DiskKit::DiskImage::walk(*device, true);
    const auto& mbr = tables.mbr;
    // Whether the disk's tables say where every partition lies: then what lies outside all of
    // them, beyond the tables' own blocks, is read by no filesystem.
    std::optional<std::string> untrusted;
    if (mbr) {
        untrusted = isVolumeBootSector(tables.firstSector)
                        ? std::optional<std::string>("the first sector is a volume's boot sector, not an MBR")
                        : implausibility(*mbr);
    }
    bool tablesKnown = mbr && !untrusted;
    std::vector<Claim> claims;
    std::vector<Region> tableAreas;
    std::vector<std::pair<Claim, std::vector<Region>>> volumes;
    if (mbr) {
        for (size_t k = 0; k < mbr->partitions.size(); ++k) {
            const auto& entry = mbr->partitions[k];
            if (entry.isEmpty())
                continue;
            out.partitionStarts.push_back(entry.startByte());
            claims.push_back({entry.startByte(), entry.startByte() + int64_t(entry.lbaSectors) * sector,
                              false, "partition " + std::to_string(k + 1) + " of the MBR"});
        }
        if (tables.hasGPT())
            return nothingFree("the disk has a GUID partition table, whose free space is not read");
        for (const auto& claim : claims) {
            if (!readFilesystems)
                break;
            try {
                const int64_t room = std::min(claim.end, size) - claim.start;
                volumes.push_back({claim, fat32Free(*device, claim.start, room)});
            } catch (const std::exception&) {
                // Not FAT32, or not readable in full: all of it counts as needed.
            }
        }
    }
    for (const auto& slice : tables.slices) {
        // A 0x76 slice without a readable Rigid Disk Block is kept whole, as any partition of
        // unknown content is.
        if (!slice.rdb)
            continue;
        const DiskKit::RigidDiskBlock& rdb = *slice.rdb;
        for (const auto& partition : slice.partitions)
            if (partition.range && !partition.unlinked)
                out.partitionStarts.push_back(partition.range->start);
        const std::string table = " of the Rigid Disk Block at block " + std::to_string(slice.startLBA);
        // A pure RDB disk: its Rigid Disk Block is the table.
        if (!mbr)
            tablesKnown = true;
        for (auto& claim : claims)
            if (claim.start == slice.startLBA * sector)
                claim.rdbSlice = true;
        tableAreas.push_back({slice.startLBA * sector, CardImageReader::rdbAreaBytes(rdb)});
        for (const auto& partition : slice.partitions) {
            // A partition whose place cannot be told may lie anywhere.
            if (!partition.range)
                return nothingFree("the place of " + partition.block.driveName + table + " cannot be told");
            claims.push_back(
                {partition.range->start, partition.range->end, false, partition.block.driveName + table});
        }
        for (const auto& partition : slice.partitions) {
            if (!readFilesystems)
                break;
            if (partition.unlinked || partition.range->end > size)
                continue;
            try {
                const Claim claim{partition.range->start, partition.range->end, false,
                                  partition.block.driveName + table};
                const uint32_t dosType = partition.block.dosType;
                if (DiskKit::KnownDosType::isPFS3(dosType))
                    volumes.push_back({claim, pfs3Free(*device, partition.block, slice.startLBA)});
                else if (DiskKit::KnownDosType::isFFS(dosType) || DiskKit::KnownDosType::isOFS(dosType))
                    volumes.push_back({claim, ffsFree(device, partition.block, slice.startLBA)});
            } catch (const std::exception&) {
                // Damaged or cut short: all of it counts as needed.
            }
        }
    }
    std::vector<Region> free;
    for (const auto& [claim, ranges] : volumes) {
        if (sharedByAnother(claim, claims)) {
            std::string others;
            for (const auto& other : claims)
                if (other.start == claim.start && other.end == claim.end && other.name != claim.name)
                    others += (others.empty() ? "" : ", ") + other.name;
            note(out.keptBecause, claim.name + " and " + others + " lie on the same sectors (" +
                                      sectorsOf(claim) + "): none of the free space of " + claim.name +
                                      " is skipped");
            continue;
        }
        for (const auto& r : uncontested(ranges, claim, claims, out.keptBecause)) {
            // Whole sectors inside the volume only.
            const int64_t start = (std::max(r.offset, claim.start) + sector - 1) / sector * sector;
            const int64_t end = std::min({r.end(), claim.end, size}) / sector * sector;
            if (start < end)
                free.push_back({start, end - start});
        }
    }
    if (untrusted && !claims.empty())
        out.keptBecause.push_back(*untrusted + ": the space outside the partitions is written too");
    if (tablesKnown && !claims.empty()) {
        // Needed outside the volumes: everything before the first partition (the tables, and a
        // boot loader's place), each RDB slice's own area, and every partition but the RDB slices
        // (their Amiga partitions are claims of their own).
        std::vector<Region> kept = tableAreas;
        int64_t firstStart = size;
        for (const auto& claim : claims) {
            firstStart = std::min(firstStart, claim.start);
            if (!claim.rdbSlice)
                kept.push_back({claim.start, claim.end - claim.start});
        }
        kept.push_back({0, firstStart});
        for (const auto& outside : complement(CardImageReader::normalized(std::move(kept), size), size)) {
            const int64_t start = (outside.offset + sector - 1) / sector * sector;
            const int64_t end = outside.end() / sector * sector;
            if (start < end)
                free.push_back({start, end - start});
        }
    }
    out.free = CardImageReader::normalized(std::move(free), size);
    std::sort(out.partitionStarts.begin(), out.partitionStarts.end());
    out.partitionStarts.erase(std::unique(out.partitionStarts.begin(), out.partitionStarts.end()),
                              out.partitionStarts.end());
    return out;
}

} // namespace BuildKit::FreeSpaceMap
