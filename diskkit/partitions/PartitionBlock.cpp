/*
 * Converts a PART block to and from its big-endian form and works out where the partition lies in
 * bytes. The environment vector at offset 128 is read and written through two lists that must keep
 * the same order. blockSize and fileSystemBlockSize are derived and not stored. All positions
 * build on sectorsPerCylinder, are computed in 128 bits and pass through checkedBytes, so a
 * damaged block raises partitionOffsetOverflow instead of wrapping.
 */
#include "diskkit/partitions/PartitionBlock.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"
#include "diskkit/device/Precondition.hpp"
#include "diskkit/partitions/KnownDosType.hpp"

namespace DiskKit {

namespace {
constexpr size_t envOffset = 128;

using Wide = __int128;
constexpr Wide int64Max = INT64_MAX;
constexpr Wide int64Min = INT64_MIN;
} // namespace

PartitionBlock PartitionBlock::make(const std::string& name, uint32_t dosType, uint32_t lowCyl,
                                    uint32_t highCyl, const DiskGeometry& geometry, bool isBootable,
                                    int32_t bootPriority, uint32_t sectorsPerFSBlock, uint32_t maxTransfer,
                                    uint32_t mask, bool noMount) {
    DISKKIT_PRECONDITION(sectorsPerFSBlock <= maxSectorsPerFSBlock, "sectors per filesystem block too large");
    PartitionBlock p;
    p.driveName = name;
    p.dosType = dosType;
    p.lowCyl = lowCyl;
    p.highCyl = highCyl;
    p.surfaces = geometry.heads;
    p.blocksPerTrack = geometry.sectors;
    p.sectors = sectorsPerFSBlock;
    p.bootPriority = bootPriority;
    p.maxTransfer = maxTransfer;
    p.mask = mask;
    // Bit 0 marks the partition bootable and bit 1 keeps it from being mounted; both together give
    // 3.
    p.flags = (isBootable ? 1u : 0u) | (noMount ? 2u : 0u);
    p.blockSize = 512;
    p.fileSystemBlockSize = sectorsPerFSBlock * 512;
    return p;
}

PartitionBlock PartitionBlock::parse(ByteView data, uint32_t lba) {
    if (data.size() < 512)
        throw AmigaDiskError::readFailed(int64_t(lba) * 512, 512, "PART block too short");
    if (!verifyAmigaBlockChecksum(data))
        throw AmigaDiskError::partitionBlockChecksumMismatch(lba);
    PartitionBlock p;
    p.hostId = readBE32(data, 12);
    p.nextPartitionBlock = readBE32(data, 16);
    p.flags = readBE32(data, 20);
    p.driveName = readBSTR(data, 36, 32);
    // The position in this list is the longword index in the vector: sizeOfVector is at 128, mask
    // at 184. bootPriority (188) and dosType (192) follow separately, the first because it is
    // signed.
    uint32_t* env[] = {&p.sizeOfVector,   &p.sizeBlock, &p.secOrg,     &p.surfaces,    &p.sectors,
                       &p.blocksPerTrack, &p.reserved,  &p.preAlloc,   &p.interleave,  &p.lowCyl,
                       &p.highCyl,        &p.numBuffer, &p.bufMemType, &p.maxTransfer, &p.mask};
    for (size_t i = 0; i < std::size(env); ++i)
        *env[i] = readBE32(data, envOffset + 4 * i);
    p.bootPriority = int32_t(readBE32(data, envOffset + 4 * 15));
    p.dosType = readBE32(data, envOffset + 4 * 16);

    // With sizeBlock 128 and two sectors this gives 512 and 1024 bytes.
    uint64_t blockBytes = uint64_t(p.sizeBlock) * 4;
    uint64_t fsBlockBytes = blockBytes * p.sectors;
    // sizeBlock needs its own test: with sectors 0 the product is 0 and would hide a block size
    // above 32 bits. It also rejects the values for which the 64-bit product could wrap.
    if (p.sizeBlock > 0x3FFFFFFF || fsBlockBytes > UINT32_MAX)
        throw AmigaDiskError::invalidGeometry("partition block " + std::to_string(lba) + " ('" + p.driveName +
                                              "') has an impossible block size: sizeBlock " +
                                              std::to_string(p.sizeBlock) + ", sectors " +
                                              std::to_string(p.sectors));
    p.blockSize = uint32_t(blockBytes);
    p.fileSystemBlockSize = uint32_t(fsBlockBytes);
    return p;
}

// The link written is the argument; the nextPartitionBlock field is ignored, so the caller decides
// the chain order.
Bytes PartitionBlock::serialize(uint32_t next) const {
    Bytes b(512, 0);
    writeBE32(b, identifier, 0);
    writeBE32(b, 64, 4);
    writeBE32(b, hostId, 12);
    writeBE32(b, next, 16);
    writeBE32(b, flags, 20);
    writeBSTR(b, driveName, 36, 32);
    const uint32_t env[] = {sizeOfVector,   sizeBlock, secOrg,     surfaces,    sectors,
                            blocksPerTrack, reserved,  preAlloc,   interleave,  lowCyl,
                            highCyl,        numBuffer, bufMemType, maxTransfer, mask};
    for (size_t i = 0; i < std::size(env); ++i)
        writeBE32(b, env[i], envOffset + 4 * i);
    writeBE32Signed(b, bootPriority, envOffset + 4 * 15);
    writeBE32(b, dosType, envOffset + 4 * 16);
    embedAmigaChecksum(b);
    return b;
}

// Counts 512-byte sectors whatever the partition's block size: 16 surfaces of 63 blocks give 1008
// with 512-byte blocks and 2016 with 1024-byte ones.
int64_t PartitionBlock::sectorsPerCylinder() const {
    // A sizeBlock of 0 is taken as 128 longwords, that is 512 bytes.
    Wide blockBytes = Wide(sizeBlock == 0 ? 128 : sizeBlock) * 4;
    // Multiplies before dividing, so blocks smaller than 512 bytes are not rounded away to zero.
    Wide v = Wide(surfaces) * blocksPerTrack * blockBytes / 512;
    if (v > int64Max) {
        // The error takes a 32-bit count, so a larger product is capped for the message.
        uint64_t perCyl = std::min<uint64_t>(uint64_t(surfaces) * blocksPerTrack, UINT32_MAX);
        throw AmigaDiskError::partitionOffsetOverflow(lowCyl, uint32_t(perCyl), uint32_t(blockBytes));
    }
    return int64_t(v);
}

namespace {
// Narrows to 64 bits or throws. The widest product passed in, 63 + 33 + 9 bits, still fits in
// Wide.
int64_t checkedBytes(Wide v, const PartitionBlock& p) {
    if (v > int64Max || v < int64Min) {
        uint64_t perCyl = std::min<uint64_t>(uint64_t(p.surfaces) * p.blocksPerTrack, UINT32_MAX);
        throw AmigaDiskError::partitionOffsetOverflow(p.lowCyl, uint32_t(perCyl),
                                                      (p.sizeBlock == 0 ? 128 : p.sizeBlock) * 4);
    }
    return int64_t(v);
}
} // namespace

int64_t PartitionBlock::startByteOffset() const {
    return checkedBytes(Wide(sectorsPerCylinder()) * lowCyl * 512, *this);
}

// The end is exclusive, one past the last byte. With 1008 sectors per cylinder, cylinders 2 to 99
// run from 1032192 to 51609600. Widening highCyl before adding 1 avoids a wrap at 0xFFFFFFFF.
int64_t PartitionBlock::endByteOffset() const {
    return checkedBytes(Wide(sectorsPerCylinder()) * (Wide(highCyl) + 1) * 512, *this);
}

// The wide subtraction keeps its sign: highCyl one below lowCyl gives 0, and anything lower gives
// a negative size rather than an error.
int64_t PartitionBlock::sizeBytes() const {
    return checkedBytes(Wide(sectorsPerCylinder()) * (Wide(highCyl) - Wide(lowCyl) + 1) * 512, *this);
}

// The disk's geometry plays no part: the partition's own surfaces and blocksPerTrack decide the
// offset.
int64_t PartitionBlock::startByteOffset(const RigidDiskBlock&) const {
    return startByteOffset();
}
int64_t PartitionBlock::endByteOffset(const RigidDiskBlock&) const {
    return endByteOffset();
}

PartitionByteRange PartitionBlock::deviceByteRange(int64_t sliceStartLBA) const {
    // The upper bound keeps the slice's own byte offset within 64 bits; the sums below are still
    // checked, as adding the partition offset can pass it.
    DISKKIT_PRECONDITION(sliceStartLBA >= 0 && sliceStartLBA <= INT64_MAX / 512, "slice start out of range");
    Wide base = Wide(sliceStartLBA) * 512;
    return {checkedBytes(base + startByteOffset(), *this), checkedBytes(base + endByteOffset(), *this)};
}

std::string PartitionBlock::dosTypeFormatted() const {
    return formatDosType(dosType);
}
std::string PartitionBlock::dosTypeHex() const {
    // The qualifier is needed because the member of the same name hides the free function here.
    return DiskKit::dosTypeHex(dosType);
}

} // namespace DiskKit
