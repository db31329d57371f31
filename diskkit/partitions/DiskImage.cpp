/*
 * Reads the MBR and Rigid Disk Blocks of a device into one DiskTables value. walk calls scanned
 * for each 0x76 entry, or once for block 0, and scanned calls placed for each partition block. A
 * failed scan or placement is stored beside the slice or partition it concerns, so the walk goes
 * on to the others; open looks at the first slice alone and throws its stored failure.
 */
#include "diskkit/partitions/DiskImage.hpp"

#include <algorithm>
#include <string>

#include "diskkit/partitions/RdbSlice.hpp"

namespace DiskKit {

namespace {

// On return exactly one of range and unplaced is set. Equal low and high cylinders are valid and
// mean one cylinder.
RDBPartition placed(PartitionBlock block, int64_t sliceStartLBA, bool unlinked) {
    RDBPartition p{std::move(block), unlinked, std::nullopt, std::nullopt};
    if (p.block.highCyl < p.block.lowCyl) {
        p.unplaced = AmigaDiskError::invalidGeometry(
            "partition '" + p.block.driveName + "' ends at cylinder " + std::to_string(p.block.highCyl) +
            ", before its first cylinder " + std::to_string(p.block.lowCyl));
        return p;
    }
    try {
        p.range = p.block.deviceByteRange(sliceStartLBA);
    } catch (const AmigaDiskError& error) {
        p.unplaced = error;
    }
    return p;
}

RDBSlice scanned(BlockDevice& device, int64_t startLBA, std::optional<size_t> mbrIndex, int64_t deviceBytes,
                 bool withUnlinked) {
    RDBSlice slice{startLBA, mbrIndex, std::nullopt, std::nullopt, {}};
    // An entry naming a slice past the end of a cut-off image is no reason to read there. Slice
    // blocks are device blocks, as the scan counts them.
    const int64_t blockSize = device.blockSize();
    // Comparing block numbers avoids multiplying startLBA, and the first test covers a device
    // shorter than one block. For 1,000,000 bytes in 512-byte blocks the quotient is 1953, so 1952
    // is the last start accepted.
    if (deviceBytes < blockSize || startLBA > deviceBytes / blockSize - 1) {
        slice.failure = AmigaDiskError::readFailed(startLBA * blockSize, blockSize,
                                                   "the slice starts past the end of the device");
        return slice;
    }
    try {
        slice.rdb = RigidDiskBlock::scan(device, startLBA);
    } catch (const AmigaDiskError& error) {
        slice.failure = error;
        return slice;
    }
    for (const auto& block : slice.rdb->partitionBlocks)
        slice.partitions.push_back(placed(block, startLBA, false));
    if (withUnlinked)
        for (auto& block : slice.rdb->unlinkedPartitions(device, startLBA))
            slice.partitions.push_back(placed(std::move(block), startLBA, true));
    return slice;
}

} // namespace

bool DiskTables::hasGPT() const {
    return mbr && mbr->firstIndexOfType(MBRPartitionEntry::typeGPTProtective).has_value();
}

// The result holds indices into mbr->partitions: usable FAT32 entries in slots 0 and 2 give {0,
// 2}.
std::vector<size_t> DiskTables::fat32Slots() const {
    std::vector<size_t> out;
    if (!mbr)
        return out;
    for (size_t i = 0; i < mbr->partitions.size(); ++i) {
        const auto& entry = mbr->partitions[i];
        const bool fat32 = entry.partitionType == MBRPartitionEntry::typeFAT32CHS ||
                           entry.partitionType == MBRPartitionEntry::typeFAT32LBA;
        if (fat32 && entry.lbaSectors > 0 && entry.fitsIn32Bits() && entry.startByte() < deviceBytes)
            out.push_back(i);
    }
    return out;
}

// The pointer refers into slices, so changing that vector can invalidate it. If two entries name
// the same start, the earlier one is returned.
const RDBSlice* DiskTables::slice(int64_t startLBA) const {
    const auto found =
        std::find_if(slices.begin(), slices.end(), [&](const RDBSlice& s) { return s.startLBA == startLBA; });
    return found == slices.end() ? nullptr : &*found;
}

DiskTables DiskImage::walk(BlockDevice& device, bool withUnlinked) {
    DiskTables tables;
    tables.deviceBytes = device.size();
    tables.firstSector = readFirstSector(device);
    tables.mbr = MBRPartitionTable::ofFirstSector(tables.firstSector);
    if (tables.mbr)
        for (const size_t index : tables.mbr->indicesOfType(MBRPartitionEntry::typeAmigaRDB))
            tables.slices.push_back(scanned(device, int64_t(tables.mbr->partitions[index].lbaStart), index,
                                            tables.deviceBytes, withUnlinked));
    // A 0x76 slice that failed to scan was still pushed, so it prevents this fall-back.
    if (tables.slices.empty())
        tables.slices.push_back(scanned(device, 0, std::nullopt, tables.deviceBytes, withUnlinked));
    return tables;
}

const RigidDiskBlock& DiskInfo::rdb() const {
    // The explicit return type matters: without it the lambda would return a copy and the
    // reference would dangle.
    return std::visit([](const auto& l) -> const RigidDiskBlock& { return l.rdb; }, layout);
}

DiskInfo DiskImage::open(const std::filesystem::path& url) {
    BlockDevice device(url, 512, true);
    DiskTables tables = walk(device);
    RDBSlice& slice = tables.slices.front();
    if (!slice.rdb)
        throw *slice.failure;
    // walk sets mbrIndex only when tables.mbr exists, so mbr needs no check of its own here.
    if (slice.mbrIndex)
        return {DiskInfo::MbrPlusRDB{std::move(*tables.mbr), int(*slice.mbrIndex), std::move(*slice.rdb)}};
    return {DiskInfo::PureRDB{std::move(*slice.rdb)}};
}

} // namespace DiskKit
