#pragma once
#include <vector>

#include "diskkit/pfs3/PFS3Block.hpp"

namespace DiskKit {

// One run of consecutive data sectors; all three fields 0 marks a free anode.
struct PFS3Anode {
    uint32_t clustersize = 0;
    uint32_t blocknr = 0;
    uint32_t next = 0;
    bool isFree() const { return clustersize == 0 && blocknr == 0 && next == 0; }
    bool operator==(const PFS3Anode&) const = default;
};

// An anode together with its number.
struct PFS3CAnode {
    uint32_t clustersize = 0;
    uint32_t blocknr = 0;
    uint32_t next = 0;
    uint32_t nr = 0;
};

// "AB": a block of anodes.
class PFS3AnodeBlock : public PFS3Block {
public:
    PFS3AnodeBlock(uint32_t seqnr, size_t count) : seqnr(seqnr), anodes(count) {}
    PFS3AnodeBlock(ByteView data, size_t count);
    uint16_t id() const override { return PFS3Id::anode; }
    Bytes encode(size_t size) const override;

    uint32_t seqnr = 0;
    std::vector<PFS3Anode> anodes;
};

} // namespace DiskKit
