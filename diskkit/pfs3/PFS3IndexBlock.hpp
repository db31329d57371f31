#pragma once
#include <vector>

#include "diskkit/pfs3/PFS3Block.hpp"

namespace DiskKit {

// "IB" (anode index), "MI" (bitmap index) or "SB" (super index): a list of block numbers.
class PFS3IndexBlock : public PFS3Block {
public:
    PFS3IndexBlock(uint16_t id, uint32_t seqnr, size_t count) : id_(id), seqnr(seqnr), index(count, 0) {}
    PFS3IndexBlock(uint16_t id, ByteView data, size_t count);
    uint16_t id() const override { return id_; }
    Bytes encode(size_t size) const override;

private:
    uint16_t id_;

public:
    uint32_t seqnr = 0;
    std::vector<uint32_t> index; // 0 = none
};

} // namespace DiskKit
