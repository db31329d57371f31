/*
 * Plans how each partition of an RDB disk becomes a disk image of its own: a copy of the RDB area
 * edited to list that partition alone, followed by its data at a new offset. plans reads the area
 * once, collects the block number of each linked partition and calls planOne for each. A plan
 * holds the finished header, the source and destination offsets and the sizes; partition data is
 * neither read nor written here.
 */
#include "diskkit/partitions/SinglePartitionRDB.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit::SinglePartitionRDB {

PlanError PlanError::blockOutsideRDBArea(uint32_t lba) {
    return {Kind::blockOutsideRDBArea,
            lba,
            {},
            "RDB block " + std::to_string(lba) +
                " lies outside the RDB area; this disk cannot be split by partition."};
}

PlanError PlanError::badGeometry(std::string what) {
    // The text is built first because `what` is moved into the result below.
    auto description = "Partition " + what + " has no usable geometry.";
    return {Kind::badGeometry, 0, std::move(what), std::move(description)};
}

namespace {
using Wide = __int128;
constexpr uint32_t noBlock = 0xFFFFFFFF;

// Sizes are computed in 128 bits and narrowed through fit64 and fit32, so a value that does not
// fit becomes an error naming the partition.
int64_t fit64(Wide v, const std::string& name) {
    if (v < 0 || v > Wide(INT64_MAX))
        throw PlanError::badGeometry(name);
    return int64_t(v);
}

uint32_t fit32(Wide v, const std::string& name) {
    if (v < 0 || v > Wide(UINT32_MAX))
        throw PlanError::badGeometry(name);
    return uint32_t(v);
}

// Expects a non-negative `a` and a positive `b`; 1025 over 512 gives 3.
Wide ceilDiv(Wide a, Wide b) {
    return (a + b - 1) / b;
}

Plan planOne(const PartitionBlock& p, uint32_t partBlock, const Bytes& area, uint32_t rdskIndex,
             int64_t rdbCylinderBytes, int64_t sliceStartLBA) {
    const std::string& name = p.driveName;
    Wide m = Wide(p.surfaces) * p.blocksPerTrack * Wide(p.sizeBlock == 0 ? 128 : p.sizeBlock) * 4;
    if (m < 512 || p.highCyl < p.lowCyl)
        throw PlanError::badGeometry(name);
    // The check above makes this at least 512, so dividing by it is possible. It is the
    // partition's cylinder size cut to whole 512-byte blocks: 1300 becomes 1024.
    const int64_t c = fit64(m / 512 * 512, name);
    // The area takes up `r` partition cylinders and the data `n`. With an area of 1032192 bytes,
    // cylinders of 516096 and old cylinders 10 to 19, `r` is 2, `n` is 10 and the new range is 2
    // to 11.
    const Wide r = ceilDiv(Wide(area.size()), c);
    const Wide n = Wide(p.highCyl) - p.lowCyl + 1;

    Plan plan;
    plan.driveName = name;
    plan.dosType = p.dosType;
    plan.sourceOffset = fit64(Wide(sliceStartLBA) * 512 + Wide(p.lowCyl) * c, name);
    plan.length = fit64(n * c, name);
    plan.destinationOffset = fit64(r * c, name);
    const Wide dataEnd = (r + n) * c;
    // The disk is counted in RDB cylinders, whose size may differ from the partition's, so the
    // output can extend past the data.
    const uint32_t k = fit32(std::max<Wide>(1, ceilDiv(dataEnd, rdbCylinderBytes)), name);
    plan.outputSize = fit64(Wide(k) * rdbCylinderBytes, name);
    const uint32_t newLow = fit32(r, name);
    const uint32_t newHigh = fit32(r + n - 1, name);

    Bytes header = area;
    // Other PART blocks are blanked even when unlinked. The remaining blocks keep their positions,
    // so links between them still hold.
    for (size_t at = 0; at + 512 <= header.size(); at += 512) {
        if (at / 512 != partBlock && readBE32(header, at) == PartitionBlock::identifier)
            std::fill(header.begin() + long(at), header.begin() + long(at) + 512, 0);
    }
    MutableByteView part(header.data() + size_t(partBlock) * 512, 512);
    writeBE32(part, noBlock, 16);
    writeBE32(part, newLow, 164);
    writeBE32(part, newHigh, 168);
    embedAmigaChecksum(part);

    MutableByteView rdsk(header.data() + size_t(rdskIndex) * 512, 512);
    writeBE32(rdsk, partBlock, 28);
    writeBE32(rdsk, k, 64);
    writeBE32(rdsk, k - 1, 140);
    // The park cylinder is only lowered, when it would lie beyond the new last cylinder.
    if (readBE32(rdsk, 80) > k - 1)
        writeBE32(rdsk, k - 1, 80);
    embedAmigaChecksum(rdsk);

    plan.header = std::move(header);
    return plan;
}
} // namespace

std::vector<Plan> plans(BlockDevice& device, int64_t sliceStartLBA) {
    auto rdb = RigidDiskBlock::scan(device, sliceStartLBA);

    // scan does not return where it found the RDSK, so the search is repeated to get its index and
    // raw bytes.
    uint32_t rdskIndex = 0;
    Bytes rdsk;
    for (; rdskIndex < RigidDiskBlock::searchLimit; ++rdskIndex) {
        auto offset = sliceBlockOffset(sliceStartLBA, rdskIndex, 512);
        if (!offset)
            throw AmigaDiskError::readFailed(sliceStartLBA, 512, "slice start out of range");
        rdsk = device.read(*offset, 512);
        if (readBE32(rdsk, 0) == RigidDiskBlock::identifier)
            break;
    }
    // scan steps in device blocks and this loop in 512-byte ones, so it can come up empty even
    // after scan succeeded.
    if (rdskIndex == RigidDiskBlock::searchLimit)
        throw AmigaDiskError::rdskNotFound();

    uint64_t cylinderBlocks = readBE32(rdsk, 144);
    if (cylinderBlocks == 0)
        cylinderBlocks = uint64_t(rdb.sectors) * rdb.heads;
    const Wide rdbCylinderBytes = Wide(cylinderBlocks) * 512;
    if (rdbCylinderBytes == 0)
        throw PlanError::badGeometry("RDB");
    const int64_t rdbCylinder = fit64(rdbCylinderBytes, "RDB");

    // The area size comes from values stored on disk; a corrupt value must not make us read
    // gigabytes, nor read past the device.
    Wide areaBytes = std::max({(Wide(rdb.rdbBlockHi) + 1) * 512, Wide(rdb.loCylinder) * rdbCylinderBytes,
                               (Wide(readBE32(rdsk, 152)) + 1) * 512});
    const int64_t sliceStartByte = sliceStartLBA * 512;
    const int64_t available = std::max<int64_t>(0, device.size() - sliceStartByte) / 512 * 512;
    areaBytes = std::min<Wide>({areaBytes, Wide(maxRDBAreaBytes), Wide(available)});
    // Applied after the caps, so the area always includes the RDSK block that planOne edits.
    areaBytes = std::max<Wide>(areaBytes, (Wide(rdskIndex) + 1) * 512);
    const Bytes area = device.read(sliceStartByte, int64_t(areaBytes));

    std::vector<uint32_t> partBlocks;
    // Parsed partitions do not hold their own block number, so the links are followed again in the
    // raw area. The count from scan bounds the walk, even on a looping chain.
    for (uint32_t link = rdb.partitionList;
         link != noBlock && partBlocks.size() < rdb.partitionBlocks.size();) {
        if (Wide(link) * 512 >= Wide(area.size()))
            throw PlanError::blockOutsideRDBArea(link);
        partBlocks.push_back(link);
        link = readBE32(area, size_t(link) * 512 + 16);
    }

    std::vector<Plan> out;
    const size_t count = std::min(partBlocks.size(), rdb.partitionBlocks.size());
    // Both lists are in chain order, so equal indexes mean the same partition. An error from one
    // partition ends the call without any plans.
    for (size_t i = 0; i < count; ++i)
        out.push_back(
            planOne(rdb.partitionBlocks[i], partBlocks[i], area, rdskIndex, rdbCylinder, sliceStartLBA));
    return out;
}

} // namespace DiskKit::SinglePartitionRDB
