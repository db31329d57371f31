/*
 * Builds, reads and writes the RDSK root block and loads the tables it links. scan searches for
 * the block, has parse decode its fields, then follows the two chains and stores their parsed
 * blocks in the record. serialize takes the list heads as arguments and ignores the stored ones,
 * so the caller must have placed the linked blocks first.
 */
#include "diskkit/partitions/RigidDiskBlock.hpp"

#include <set>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

std::optional<int64_t> sliceBlockOffset(int64_t sliceStartLBA, uint64_t block, int64_t blockSize) {
    // Negative values are refused before the casts to unsigned below, which would turn them into
    // huge numbers.
    if (sliceStartLBA < 0 || blockSize <= 0)
        return std::nullopt;
    // The sum stays below 2^65 and the block size below 2^63, so the product cannot overflow 128
    // bits.
    unsigned __int128 v = ((unsigned __int128)sliceStartLBA + block) * (unsigned __int128)blockSize;
    if (v > (unsigned __int128)INT64_MAX)
        return std::nullopt;
    return int64_t(v);
}

RigidDiskBlock RigidDiskBlock::make(const DiskGeometry& geometry, const std::string& vendor,
                                    const std::string& product, const std::string& revision) {
    uint64_t perCylinder = uint64_t(geometry.heads) * geometry.sectors;
    // The upper limit keeps `perCylinder * 2 - 1` below within 32 bits.
    DISKKIT_PRECONDITION(perCylinder >= 1 && perCylinder < (uint64_t(1) << 31),
                         "heads x sectors out of range");
    DISKKIT_PRECONDITION(geometry.cylinders >= 1, "a disk needs at least one cylinder");
    RigidDiskBlock r;
    r.cylinders = geometry.cylinders;
    r.sectors = geometry.sectors;
    r.heads = geometry.heads;
    r.blockSize = geometry.blockSize;
    r.interleave = 0;
    r.rdbBlockLo = 0;
    // With 16 heads and 63 sectors a cylinder has 1008 blocks, so the area is blocks 0 to 2015 and
    // cylinder 2 starts at block 2016.
    r.rdbBlockHi = uint32_t(perCylinder * 2 - 1);
    r.loCylinder = 2;
    // A disk of one or two cylinders gets a hiCylinder below loCylinder, which leaves no room for
    // partitions.
    r.hiCylinder = geometry.cylinders - 1;
    r.flags = RigidDiskBlockFlags::last | RigidDiskBlockFlags::lastLun | RigidDiskBlockFlags::lastId;
    r.hostId = 7;
    r.diskVendor = vendor;
    r.diskProduct = product;
    r.diskRevision = revision;
    return r;
}

RigidDiskBlock RigidDiskBlock::parse(ByteView data) {
    if (data.size() < 512)
        throw AmigaDiskError::readFailed(0, 512, "RDSK block data too short");
    if (readBE32(data, 0) != identifier)
        throw AmigaDiskError::rdskNotFound();
    // The block's position is not known here, so the error names block 0; scan checks the sum
    // beforehand to report the real number.
    if (!verifyAmigaBlockChecksum(data))
        throw AmigaDiskError::rdskChecksumMismatch(0, computeAmigaBlockChecksum(data),
                                                   int32_t(readBE32(data, 8)));
    RigidDiskBlock r;
    r.hostId = readBE32(data, 12);
    r.blockSize = readBE32(data, 16);
    r.flags = readBE32(data, 20);
    r.badBlockList = readBE32(data, 24);
    r.partitionList = readBE32(data, 28);
    r.fileSysHdrList = readBE32(data, 32);
    r.cylinders = readBE32(data, 64);
    r.sectors = readBE32(data, 68);
    r.heads = readBE32(data, 72);
    r.interleave = readBE32(data, 76);
    r.rdbBlockLo = readBE32(data, 128);
    r.rdbBlockHi = readBE32(data, 132);
    r.loCylinder = readBE32(data, 136);
    r.hiCylinder = readBE32(data, 140);
    r.diskVendor = readAmigaString(data, 160, 8);
    r.diskProduct = readAmigaString(data, 168, 16);
    r.diskRevision = readAmigaString(data, 184, 4);
    return r;
}

Bytes RigidDiskBlock::serialize(uint32_t partitionListLBA, uint32_t fileSysHdrListLBA,
                                uint32_t highRDSKBlock) const {
    Bytes b(512, 0);
    writeBE32(b, identifier, 0);
    // The value comes before the offset in these calls: 64 goes to byte 4 as the number of longs
    // the checksum covers. That is 256 bytes, and the last field written ends at byte 188.
    writeBE32(b, 64, 4);
    writeBE32(b, hostId, 12);
    writeBE32(b, blockSize, 16);
    writeBE32(b, flags, 20);
    writeBE32(b, badBlockList, 24);
    writeBE32(b, partitionListLBA, 28);
    writeBE32(b, fileSysHdrListLBA, 32);
    // Zero would read as a link to block 0, so the longs from byte 36 to 63 get the end marker
    // instead.
    for (size_t at = 36; at < 64; at += 4)
        writeBE32(b, noBlock, at);
    writeBE32(b, cylinders, 64);
    writeBE32(b, sectors, 68);
    writeBE32(b, heads, 72);
    writeBE32(b, interleave, 76);
    writeBE32(b, hiCylinder, 80); // park cylinder
    writeBE32(b, rdbBlockLo, 128);
    writeBE32(b, rdbBlockHi, 132);
    writeBE32(b, loCylinder, 136);
    writeBE32(b, hiCylinder, 140);
    // blocksPerCylinder() multiplies in 32 bits and could wrap, so the stored value is computed
    // and checked in 64 bits.
    uint64_t perCylinder = uint64_t(sectors) * heads;
    DISKKIT_PRECONDITION(perCylinder <= UINT32_MAX, "blocks per cylinder overflow");
    writeBE32(b, uint32_t(perCylinder), 144);
    writeBE32(b, highRDSKBlock, 152);
    writeAmigaString(b, diskVendor, 160, 8);
    writeAmigaString(b, diskProduct, 168, 16);
    writeAmigaString(b, diskRevision, 184, 4);
    // The checksum comes last, since a later change to a covered field would invalidate it.
    embedAmigaChecksum(b);
    return b;
}

namespace {
// Reads one device block of the slice; nothing when the block number cannot be represented or
// lies past the end of the device (both end a chain, as a damaged link does). A block that is
// there but cannot be read is a failing disk, not the end of the table: taken for the end, the
// partitions after it would be missing without a word.
std::optional<Bytes> tryReadSliceBlock(BlockDevice& device, int64_t sliceStartLBA, uint32_t block) {
    auto offset = sliceBlockOffset(sliceStartLBA, block, device.blockSize());
    // The whole block must fit. Subtracting from the device size avoids overflowing the offset,
    // and a device smaller than one block gives a negative limit that refuses every read.
    if (!offset || *offset > device.size() - int64_t(device.blockSize()))
        return std::nullopt;
    return device.read(*offset, device.blockSize());
}
} // namespace

RigidDiskBlock RigidDiskBlock::scan(BlockDevice& device, int64_t sliceStartLBA) {
    Bytes found;
    uint32_t index = 0;
    bool haveRdsk = false;
    for (; index < searchLimit; ++index) {
        auto offset = sliceBlockOffset(sliceStartLBA, index, device.blockSize());
        if (!offset)
            throw AmigaDiskError::readFailed(sliceStartLBA, device.blockSize(), "slice start out of range");
        // A read failure during the search is thrown; the search does not go on to the next block.
        Bytes block = device.read(*offset, device.blockSize());
        // The first block with the tag is taken, even if its checksum then fails; later blocks are
        // not tried.
        if (block.size() >= 4 && readBE32(block, 0) == identifier) {
            found = std::move(block);
            haveRdsk = true;
            break;
        }
    }
    if (!haveRdsk)
        throw AmigaDiskError::rdskNotFound();
    // A block under 8 bytes has no checksum size field to read, so it is left to parse, which
    // refuses anything under 512 bytes.
    if (found.size() >= 8 && !verifyAmigaBlockChecksum(found))
        throw AmigaDiskError::rdskChecksumMismatch(index, computeAmigaBlockChecksum(found),
                                                   int32_t(readBE32(found, 8)));
    RigidDiskBlock r = parse(found);

    // The RDSK block itself counts as visited, so a link back to it ends a chain too.
    std::set<uint32_t> visited = {index};
    // Zero is no end marker here. With the RDSK at block 0 such a link still ends the chain,
    // because that block already counts as visited.
    for (uint32_t link = r.partitionList; link != noBlock && r.partitionBlocks.size() < maxPartitionBlocks;) {
        if (!visited.insert(link).second)
            break;
        auto block = tryReadSliceBlock(device, sliceStartLBA, link);
        if (!block)
            break;
        // An error from parsing leaves scan altogether, so the caller gets no partial table.
        r.partitionBlocks.push_back(PartitionBlock::parse(*block, link));
        link = r.partitionBlocks.back().nextPartitionBlock;
    }
    // `visited` carries over from the partition chain, so a header link into a partition block
    // ends this chain before the block is parsed as a header.
    for (uint32_t link = r.fileSysHdrList;
         link != noBlock && r.fileSystemHeaders.size() < maxFileSystemHeaders;) {
        if (!visited.insert(link).second)
            break;
        auto block = tryReadSliceBlock(device, sliceStartLBA, link);
        if (!block)
            break;
        r.fileSystemHeaders.push_back(FileSystemHeaderBlock::parse(*block, link));
        link = r.fileSystemHeaders.back().nextFileSystemHeaderBlock;
    }
    return r;
}

int64_t RigidDiskBlock::byteOffset(uint32_t cylinder) const {
    // Four 32-bit factors always fit in 128 bits. Cylinder 2 with 63 sectors, 16 heads and
    // 512-byte blocks gives 1032192.
    unsigned __int128 v = (unsigned __int128)cylinder * sectors * heads * blockSize;
    if (v > (unsigned __int128)INT64_MAX)
        throw AmigaDiskError::partitionOffsetOverflow(cylinder, blocksPerCylinder(), blockSize);
    return int64_t(v);
}

// The pointer refers into partitionBlocks and dangles once that vector reallocates or the record
// is destroyed.
const PartitionBlock* RigidDiskBlock::findPartition(std::string_view name) const {
    for (const auto& p : partitionBlocks)
        if (p.driveName == name)
            return &p;
    return nullptr;
}

} // namespace DiskKit
