#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// The root block of an FFS/OFS volume: the root directory's hash table plus the volume's
// bitmap pointers, name and dates. Offsets from the end are counted from the block length.
struct RootBlock {
    static constexpr uint32_t primaryType = 2;
    static constexpr int32_t secondaryTypeValue = 1;
    static constexpr int32_t bitmapValid = -1;

    int32_t hashtableSize = 0;
    int32_t bitmapFlag = 0;
    std::array<uint32_t, 25> bitmapBlockPointers{};
    uint32_t bitmapExtensionBlock = 0;
    uint32_t rootAlterationDays = 0, rootAlterationMins = 0, rootAlterationTicks = 0;
    std::string diskName;
    uint32_t diskAltDays = 0, diskAltMins = 0, diskAltTicks = 0;
    uint32_t creationDays = 0, creationMins = 0, creationTicks = 0;
    int32_t nextHash = 0;
    int32_t parentDir = 0;
    int32_t extension_ = 0;
    int32_t secondaryType = 0;

    // Throws readFailed with the reason for a short block, a wrong type, a bad checksum or a
    // hash-table size that does not match the block length.
    // `block`: where it was read, for the error of a block that holds no root.
    static RootBlock parse(ByteView data, std::optional<uint32_t> block = std::nullopt);

    // A whole root block with an empty hash table, the fields above and a fresh checksum.
    Bytes serialize(size_t blockSize) const;

    // Offsets of the fields that flushing rewrites in place.
    static size_t bitmapFlagOffset(size_t blockSize) { return blockSize - 200; }
    static size_t rootAlterationOffset(size_t blockSize) { return blockSize - 92; }
    static size_t diskAlterationOffset(size_t blockSize) { return blockSize - 40; }
};

} // namespace DiskKit
