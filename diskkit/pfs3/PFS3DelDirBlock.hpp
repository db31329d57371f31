/*
 * Holds a deleted-files directory block in memory as header fields and a fixed table of slots,
 * which the constructor fills and encode writes back.
 */
#pragma once
#include <array>

#include "diskkit/pfs3/PFS3Block.hpp"

namespace DiskKit {

// "DD": one block of the deleted-files directory, 31 slots.
class PFS3DelDirBlock : public PFS3Block {
public:
    // The fields add up to the 32 bytes a slot takes on disk: 4 + 4 + 6 + 16 + 2.
    struct Entry {
        uint32_t anodenr = 0; // 0 = empty slot
        uint32_t fsize = 0;
        uint16_t creationDay = 0, creationMinute = 0, creationTick = 0;
        std::array<uint8_t, 16> filename{};
        uint16_t fsizex = 0;
    };
    static constexpr size_t slotCount = 31;

    PFS3DelDirBlock() = default;
    explicit PFS3DelDirBlock(ByteView data);
    uint16_t id() const override { return PFS3Id::deldir; }
    Bytes encode(size_t size) const override;

    uint32_t seqnr = 0;
    uint16_t uid = 0, gid = 0;
    uint32_t protection = 5;
    uint16_t creationDay = 0, creationMinute = 0, creationTick = 0;
    std::array<Entry, slotCount> entries{};
};

} // namespace DiskKit
