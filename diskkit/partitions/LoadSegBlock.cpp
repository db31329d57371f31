/*
 * Packs one piece of a handler's code into a 512-byte LSEG block and unpacks it again. The 20-byte
 * header is five longwords, and both directions rely on that 5 to turn the size field into a
 * payload length.
 */
#include "diskkit/partitions/LoadSegBlock.hpp"

#include <algorithm>
#include <string>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"

namespace DiskKit {

Bytes LoadSegBlock::serialize(ByteView payload, uint32_t next, uint32_t hostId) {
    if (payload.size() > payloadBytesPerBlock)
        throw AmigaDiskError::invalidGeometry("LSEG payload of " + std::to_string(payload.size()) +
                                              " bytes exceeds " + std::to_string(payloadBytesPerBlock));
    Bytes b(512, 0);
    writeBE32(b, identifier, 0);
    // Rounds up to whole longwords: 17 bytes give 5 + 5 = 10, and a full 492 give 128, the whole
    // block.
    writeBE32(b, uint32_t(5 + (payload.size() + 3) / 4), 4);
    writeBE32(b, hostId, 12);
    writeBE32(b, next, 16);
    std::copy(payload.begin(), payload.end(), b.begin() + 20);
    embedAmigaChecksum(b);
    return b;
}

LoadSegBlock LoadSegBlock::parse(ByteView block, uint32_t lba) {
    if (block.size() < 512 || readBE32(block, 0) != identifier)
        throw AmigaDiskError::readFailed(int64_t(lba) * 512, 512, "not an LSEG block");
    if (!verifyAmigaBlockChecksum(block))
        throw AmigaDiskError::partitionBlockChecksumMismatch(lba);
    uint32_t longs = readBE32(block, 4);
    // A count below 5 would wrap in the subtraction, so it means no payload; a count above 128 is
    // cut to 492 bytes to stay inside the block.
    size_t payload = longs < 5 ? 0 : std::min<size_t>(size_t(longs - 5) * 4, payloadBytesPerBlock);
    LoadSegBlock s;
    s.hostId = readBE32(block, 12);
    s.nextLoadSegBlock = readBE32(block, 16);
    s.data.assign(block.begin() + 20, block.begin() + 20 + long(payload));
    return s;
}

} // namespace DiskKit
