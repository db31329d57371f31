/*
 * Converts an anode block between its big-endian bytes and the record: the date stamp and sequence
 * number come first, then twelve bytes per anode from offset 16.
 */
#include "diskkit/pfs3/PFS3AnodeBlock.hpp"

namespace DiskKit {

PFS3AnodeBlock::PFS3AnodeBlock(ByteView data, size_t count) {
    datestamp = readBE32(data, 4);
    seqnr = readBE32(data, 8);
    anodes.reserve(count);
    // Anode k ends at byte 28 + 12k, so a 1024-byte block has room up to k = 83; shorter data
    // yields fewer than `count` anodes.
    for (size_t k = 0; k < count && 28 + 12 * k <= data.size(); ++k) {
        const size_t at = 16 + 12 * k;
        anodes.push_back({readBE32(data, at), readBE32(data, at + 4), readBE32(data, at + 8)});
    }
}

Bytes PFS3AnodeBlock::encode(size_t size) const {
    Bytes out(size, 0);
    writeBE16(out, id(), 0);
    writeBE32(out, datestamp, 4);
    writeBE32(out, seqnr, 8);
    for (size_t k = 0; k < anodes.size() && 28 + 12 * k <= size; ++k) {
        const size_t at = 16 + 12 * k;
        writeBE32(out, anodes[k].clustersize, at);
        writeBE32(out, anodes[k].blocknr, at + 4);
        writeBE32(out, anodes[k].next, at + 8);
    }
    return out;
}

} // namespace DiskKit
