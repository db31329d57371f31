/*
 * Converts an index block between big-endian bytes and a list of block numbers starting at byte
 * 12.
 */
#include "diskkit/pfs3/PFS3IndexBlock.hpp"

namespace DiskKit {

PFS3IndexBlock::PFS3IndexBlock(uint16_t id, ByteView data, size_t count) : id_(id) {
    datestamp = readBE32(data, 4);
    seqnr = readBE32(data, 8);
    index.reserve(count);
    // Takes whole longwords only: 1024 bytes give at most 253 entries, even when count is larger.
    for (size_t i = 0; i < count && 16 + 4 * i <= data.size(); ++i)
        index.push_back(readBE32(data, 12 + 4 * i));
}

Bytes PFS3IndexBlock::encode(size_t size) const {
    Bytes out(size, 0);
    writeBE16(out, id_, 0);
    writeBE32(out, datestamp, 4);
    writeBE32(out, seqnr, 8);
    for (size_t i = 0; i < index.size() && 16 + 4 * i <= size; ++i)
        writeBE32(out, index[i], 12 + 4 * i);
    return out;
}

} // namespace DiskKit
