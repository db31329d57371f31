#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// An "LSEG" block: one piece of a filesystem handler's executable, chained to the next.
struct LoadSegBlock {
    static constexpr uint32_t identifier = 0x4C534547; // "LSEG"
    static constexpr size_t payloadBytesPerBlock = 492;

    uint32_t hostId = 7;
    uint32_t nextLoadSegBlock = 0xFFFFFFFF;
    Bytes data;

    // The 512-byte block for one piece; the checksum covers the header and the payload rounded
    // up to whole longs. A payload over 492 bytes is refused with invalidGeometry.
    static Bytes serialize(ByteView payload, uint32_t next, uint32_t hostId);
    // Reads a block back: the payload is what the longword count at offset 4 covers (so a
    // piece comes back padded to whole longs). Throws readFailed for a short buffer or a block
    // that is not "LSEG", partitionBlockChecksumMismatch when its checksum fails.
    static LoadSegBlock parse(ByteView block, uint32_t lba);
};

} // namespace DiskKit
