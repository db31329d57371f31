/*
 * Converts a root block between its big-endian bytes and the fields of RootBlock. parse checks
 * length, type, checksum and table size, in that order, before it fills in a field, and serialize
 * writes the same offsets back. The fields behind the hash table are addressed from the block's
 * end, so one set of offsets serves every block size. The table's own entries are not kept, so a
 * block that is parsed and serialized comes out with an empty one.
 */
#include "diskkit/ffs/RootBlock.hpp"

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/device/Checksums.hpp"

namespace DiskKit {

RootBlock RootBlock::parse(ByteView data, std::optional<uint32_t> block) {
    const size_t n = data.size();
    // The head takes 24 bytes and the tail 200; from 224 bytes on, e - 200 below cannot wrap.
    if (n < 224) {
        throw AmigaDiskError::damagedRootBlock(block,
                                               "root block too short (" + std::to_string(n) + " bytes)");
    }
    const uint32_t type = readBE32(data, 0);
    if (type != primaryType) {
        throw AmigaDiskError::damagedRootBlock(block, "not a root block (type=" + std::to_string(type) + ")");
    }
    // Checksum and tail offsets need whole 32-bit words, so up to three odd bytes at the end are
    // left out: 514 bytes give e = 512.
    const size_t e = n & ~size_t{3};
    if (!verifyFFSBlockChecksum(data.first(e))) {
        throw AmigaDiskError::damagedRootBlock(block, "root block checksum mismatch");
    }
    const auto ht = static_cast<int32_t>(readBE32(data, 12));
    // A 512-byte block has 128 words, so its table must have 72 entries; 1024 bytes need 200. The
    // sum is taken in 64 bits because a damaged ht near the 32-bit limit would overflow.
    if (static_cast<int64_t>(n / 4) != static_cast<int64_t>(ht) + 56) {
        throw AmigaDiskError::damagedRootBlock(block, "unexpected ht_size " + std::to_string(ht) + " for " +
                                                          std::to_string(n) + "-byte block");
    }
    RootBlock root;
    root.hashtableSize = ht;
    root.bitmapFlag = static_cast<int32_t>(readBE32(data, e - 200));
    for (size_t i = 0; i < 25; ++i) {
        root.bitmapBlockPointers[i] = readBE32(data, e - 196 + 4 * i);
    }
    root.bitmapExtensionBlock = readBE32(data, e - 96);
    root.rootAlterationDays = readBE32(data, e - 92);
    root.rootAlterationMins = readBE32(data, e - 88);
    root.rootAlterationTicks = readBE32(data, e - 84);
    root.diskName = readBSTR(data, e - 80, 32);
    root.diskAltDays = readBE32(data, e - 40);
    root.diskAltMins = readBE32(data, e - 36);
    root.diskAltTicks = readBE32(data, e - 32);
    root.creationDays = readBE32(data, e - 28);
    root.creationMins = readBE32(data, e - 24);
    root.creationTicks = readBE32(data, e - 20);
    root.nextHash = static_cast<int32_t>(readBE32(data, e - 16));
    root.parentDir = static_cast<int32_t>(readBE32(data, e - 12));
    root.extension_ = static_cast<int32_t>(readBE32(data, e - 8));
    root.secondaryType = static_cast<int32_t>(readBE32(data, e - 4));
    return root;
}

// The table size is derived from blockSize, and hashtableSize is not consulted. blockSize must be
// at least 224, or b / 4 - 56 wraps.
Bytes RootBlock::serialize(size_t blockSize) const {
    Bytes block(blockSize, 0);
    const size_t b = blockSize;
    writeBE32(block, primaryType, 0);
    writeBE32(block, static_cast<uint32_t>(b / 4 - 56), 12);
    writeBE32Signed(block, bitmapFlag, b - 200);
    for (size_t i = 0; i < 25; ++i) {
        writeBE32(block, bitmapBlockPointers[i], b - 196 + 4 * i);
    }
    writeBE32(block, bitmapExtensionBlock, b - 96);
    writeBE32(block, rootAlterationDays, b - 92);
    writeBE32(block, rootAlterationMins, b - 88);
    writeBE32(block, rootAlterationTicks, b - 84);
    writeBSTR(block, diskName, b - 80, 31);
    writeBE32(block, diskAltDays, b - 40);
    writeBE32(block, diskAltMins, b - 36);
    writeBE32(block, diskAltTicks, b - 32);
    writeBE32(block, creationDays, b - 28);
    writeBE32(block, creationMins, b - 24);
    writeBE32(block, creationTicks, b - 20);
    writeBE32Signed(block, nextHash, b - 16);
    writeBE32Signed(block, parentDir, b - 12);
    writeBE32Signed(block, extension_, b - 8);
    writeBE32Signed(block, secondaryType, b - 4);
    // Must stay the last write, since the checksum covers the fields set above.
    embedFFSBlockChecksum(block);
    return block;
}

} // namespace DiskKit
