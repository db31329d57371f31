/*
 * Collects raw blocks of an RDB area, and the numbers of the blocks in use, without parsing them
 * into records. Each walk reads through readTagged, which turns an unreadable, short or wrong-kind
 * block into nothing; that ends a chain, while the sweep in storedPartitionBlocks only skips the
 * block. headerAndCodeBlocks builds on headers and takes the start of each code chain from the
 * bytes it returns. No state is kept between calls.
 */
#include "diskkit/partitions/RdbAreaWalk.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/partitions/FileSystemHeaderBlock.hpp"
#include "diskkit/partitions/LoadSegBlock.hpp"
#include "diskkit/partitions/PartitionBlock.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"

namespace DiskKit::RdbAreaWalk {

namespace {
bool isEnd(uint32_t link) {
    return link == 0 || link == 0xFFFFFFFF;
}

// The size test guarantees 512 bytes to the callers, which read links at offsets 16 and 72 without
// a bounds check of their own.
std::optional<Bytes> readTagged(BlockDevice& device, int64_t slice, uint32_t block, uint32_t tag) {
    auto data = readBlock(device, slice, block);
    if (!data || data->size() < 512 || readBE32(*data, 0) != tag)
        return std::nullopt;
    return data;
}
} // namespace

std::optional<Bytes> readBlock(BlockDevice& device, int64_t sliceStartLBA, uint32_t block) {
    auto offset = sliceBlockOffset(sliceStartLBA, block, device.blockSize());
    if (!offset)
        return std::nullopt;
    // Only AmigaDiskError becomes an empty result; other exceptions pass through to the caller.
    try {
        return device.read(*offset, device.blockSize());
    } catch (const AmigaDiskError&) {
        return std::nullopt;
    }
}

std::vector<RawBlock> headers(BlockDevice& device, int64_t sliceStartLBA, uint32_t fileSysHdrList) {
    std::vector<RawBlock> out;
    std::set<uint32_t> seen;
    for (uint32_t link = fileSysHdrList; !isEnd(link) && out.size() < maxHeaders;) {
        if (!seen.insert(link).second)
            break;
        auto data = readTagged(device, sliceStartLBA, link, FileSystemHeaderBlock::identifier);
        if (!data)
            break;
        // The link must be read before the push_back below, which moves the bytes out of `data`.
        uint32_t next = readBE32(*data, 16);
        out.push_back({link, std::move(*data)});
        if (next == link)
            break;
        link = next;
    }
    return out;
}

std::set<uint32_t> partitionBlocks(BlockDevice& device, int64_t sliceStartLBA, uint32_t partitionList) {
    std::set<uint32_t> used;
    for (uint32_t link = partitionList; !isEnd(link) && used.size() < maxPartitions;) {
        if (used.count(link))
            break;
        auto data = readTagged(device, sliceStartLBA, link, PartitionBlock::identifier);
        if (!data)
            break;
        // A block is recorded only after its tag has matched, so a bad link is not reported as
        // used. The result doubles as the visited set: a chain 1, 2, 1 gives {1, 2}.
        used.insert(link);
        link = readBE32(*data, 16);
    }
    return used;
}

std::set<uint32_t> headerAndCodeBlocks(BlockDevice& device, int64_t sliceStartLBA, uint32_t fileSysHdrList) {
    std::set<uint32_t> used;
    for (const auto& header : headers(device, sliceStartLBA, fileSysHdrList)) {
        used.insert(header.block);
        // A set per header makes the segment limit and the loop test count for one chain at a
        // time; blocks shared by two headers merge in `used`.
        std::set<uint32_t> chain;
        for (uint32_t link = readBE32(header.data, 72);
             !isEnd(link) && chain.size() < maxSegmentsPerHeader;) {
            if (chain.count(link))
                break;
            auto data = readTagged(device, sliceStartLBA, link, LoadSegBlock::identifier);
            if (!data)
                break;
            chain.insert(link);
            link = readBE32(*data, 16);
        }
        used.insert(chain.begin(), chain.end());
    }
    return used;
}

std::set<uint32_t> storedPartitionBlocks(BlockDevice& device, int64_t sliceStartLBA, uint32_t rdbBlockLo,
                                         uint32_t rdbBlockHi) {
    std::set<uint32_t> found;
    if (rdbBlockHi < rdbBlockLo)
        return found;
    // The sum is made in 64 bits so a high rdbBlockLo cannot wrap. With 0 and 0xFFFFFFFF as
    // bounds, `last` becomes 16383.
    uint32_t last = uint32_t(std::min<uint64_t>(uint64_t(rdbBlockLo) + maxAreaBlocks - 1, rdbBlockHi));
    // A damaged or cut image may claim an area reaching far past its end: each block there would
    // cost a failed read, thousands of them, for nothing that can hold a partition.
    const int64_t deviceBlocks = device.size() / device.blockSize();
    if (deviceBlocks - sliceStartLBA <= int64_t(rdbBlockLo))
        return found;
    // The test above keeps this value from falling below rdbBlockLo. On a device of 1000 blocks
    // with the slice at 200, the last block is at most 799.
    last = uint32_t(std::min<int64_t>(last, deviceBlocks - sliceStartLBA - 1));
    for (uint64_t b = rdbBlockLo; b <= last; ++b) {
        auto data = readTagged(device, sliceStartLBA, uint32_t(b), PartitionBlock::identifier);
        if (data && verifyAmigaBlockChecksum(*data))
            found.insert(uint32_t(b));
    }
    return found;
}

} // namespace DiskKit::RdbAreaWalk
