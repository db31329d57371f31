/*
 * Finds the device block where an RDB area begins by looking for MBR entries of the RDB type.
 * Without an MBR or such an entry the answer is block 0, which does not prove that an RDSK block
 * is there.
 */
#include "diskkit/partitions/RdbSlice.hpp"

#include <algorithm>

namespace DiskKit {

Bytes readFirstSector(BlockDevice& device) {
    return device.read(0, std::max<int64_t>(device.blockSize(), MBRPartitionTable::sectorSize));
}

int64_t resolveRDBSliceLBA(BlockDevice& device, std::optional<int64_t> explicitStart) {
    if (explicitStart)
        return *explicitStart;
    const auto mbr = MBRPartitionTable::ofFirstSector(readFirstSector(device));
    if (!mbr)
        return 0;
    auto index = mbr->firstIndexOfType(MBRPartitionEntry::typeAmigaRDB);
    return index ? int64_t(mbr->partitions[*index].lbaStart) : 0;
}

std::vector<int64_t> rdbSliceLBAs(BlockDevice& device) {
    std::vector<int64_t> out;
    if (const auto mbr = MBRPartitionTable::ofFirstSector(readFirstSector(device)))
        for (const size_t index : mbr->indicesOfType(MBRPartitionEntry::typeAmigaRDB))
            out.push_back(int64_t(mbr->partitions[index].lbaStart));
    // The list is never empty, so a caller can take its first element.
    if (out.empty())
        out.push_back(0);
    return out;
}

} // namespace DiskKit
