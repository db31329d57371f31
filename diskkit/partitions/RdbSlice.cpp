#include "diskkit/partitions/RdbSlice.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"

namespace DiskKit {

namespace {
std::optional<MBRPartitionTable> readMBR(BlockDevice& device) {
    // The signature sits at bytes 510-511, so read at least a whole sector even on a device
    // with smaller blocks.
    Bytes first = device.read(0, std::max<int64_t>(device.blockSize(), 512));
    if (!MBRPartitionTable::hasSignature(first))
        return std::nullopt;
    try {
        return MBRPartitionTable::parse(first);
    } catch (const AmigaDiskError&) {
        return std::nullopt;
    }
}
} // namespace

int64_t resolveRDBSliceLBA(BlockDevice& device, std::optional<int64_t> explicitStart) {
    if (explicitStart)
        return *explicitStart;
    auto mbr = readMBR(device);
    if (!mbr)
        return 0;
    auto index = mbr->firstIndexOfType(MBRPartitionEntry::typeAmigaRDB);
    return index ? int64_t(mbr->partitions[*index].lbaStart) : 0;
}

std::vector<int64_t> rdbSliceLBAs(BlockDevice& device) {
    std::vector<int64_t> out;
    if (auto mbr = readMBR(device))
        for (const auto& e : mbr->partitions)
            if (e.partitionType == MBRPartitionEntry::typeAmigaRDB)
                out.push_back(int64_t(e.lbaStart));
    if (out.empty())
        out.push_back(0);
    return out;
}

} // namespace DiskKit
