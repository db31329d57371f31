#pragma once
#include <vector>

#include "diskkit/pfs3/PFS3Block.hpp"

namespace DiskKit {

// "BM": data-area bitmap block, and the reserved-area bitmap kept with the root block. A set bit
// means free; longword w, bit 31 - k stands for unit 32w + k.
class PFS3BitmapBlock : public PFS3Block {
public:
    PFS3BitmapBlock() = default;
    PFS3BitmapBlock(ByteView data, size_t count);
    uint16_t id() const override { return PFS3Id::bitmap; }
    Bytes encode(size_t size) const override;

    uint32_t seqnr = 0;
    std::vector<uint32_t> bitmap;
};

} // namespace DiskKit
