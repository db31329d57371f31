#pragma once
#include "diskkit/pfs3/PFS3Block.hpp"

namespace DiskKit {

// "DB": one block of a directory; `entries` holds directory entries back to back.
class PFS3DirBlock : public PFS3Block {
public:
    PFS3DirBlock(uint32_t anodenr, uint32_t parent, size_t length)
        : anodenr(anodenr), parent(parent), entries(length, 0) {}
    PFS3DirBlock(ByteView data, size_t length);
    uint16_t id() const override { return PFS3Id::dir; }
    Bytes encode(size_t size) const override;

    uint32_t anodenr = 0;
    uint32_t parent = 0;
    Bytes entries;
};

} // namespace DiskKit
