/*
 * Holds the decoded fields of the root block extension, which PFS3G keeps in a cache slot like
 * other reserved blocks.
 */
#pragma once
#include <array>

#include "diskkit/pfs3/PFS3Block.hpp"

namespace DiskKit {

// "EX": the root block extension (deldir, super index, rovings, long-name size).
class PFS3RootBlockExtension : public PFS3Block {
public:
    PFS3RootBlockExtension() = default;
    explicit PFS3RootBlockExtension(ByteView data);
    uint16_t id() const override { return PFS3Id::extension; }
    // Needs a size of at least 272 bytes; the result has exactly that size.
    Bytes encode(size_t size) const override;

    uint32_t extOptions = 0;
    // Used for a newly created extension; decoding replaces it with the value on disk.
    uint32_t pfs2version = 0x00130002;
    std::array<uint16_t, 3> rootDate{};
    std::array<uint16_t, 3> volumeDate{};
    std::array<uint32_t, 4> tobedone{}; // operationID, arg1, arg2, arg3
    uint32_t reservedRoving = 0;
    uint16_t rovingbit = 0;
    uint16_t curranseqnr = 0;
    uint16_t deldirRoving = 0;
    uint16_t deldirSize = 0;
    uint16_t fnsize = 0;
    // The array lengths are part of the disk layout: 16 longwords here end at byte 128, where
    // ddUID begins.
    std::array<uint32_t, 16> superindex{};
    uint16_t ddUID = 0, ddGID = 0;
    uint32_t ddProtection = 0;
    uint16_t ddCreationDay = 0, ddCreationMinute = 0, ddCreationTick = 0;
    std::array<uint32_t, 32> deldir{};
};

} // namespace DiskKit
