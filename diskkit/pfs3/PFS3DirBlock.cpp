/*
 * Converts a directory block between bytes and record, leaving the entry area after the 20-byte
 * header as undecoded bytes.
 */
#include "diskkit/pfs3/PFS3DirBlock.hpp"

#include <algorithm>

namespace DiskKit {

PFS3DirBlock::PFS3DirBlock(ByteView data, size_t length) {
    datestamp = readBE32(data, 4);
    anodenr = readBE32(data, 12);
    parent = readBE32(data, 16);
    const size_t n = data.size() > 20 ? std::min(length, data.size() - 20) : 0;
    entries.assign(data.begin() + 20, data.begin() + 20 + ptrdiff_t(n));
    // `entries` is `length` bytes long even when the data is shorter; the zeros added read as the
    // end of the entry list.
    entries.resize(length, 0);
}

Bytes PFS3DirBlock::encode(size_t size) const {
    Bytes out(size, 0);
    writeBE16(out, id(), 0);
    writeBE32(out, datestamp, 4);
    writeBE32(out, anodenr, 12);
    writeBE32(out, parent, 16);
    if (size > 20) {
        const size_t n = std::min(size - 20, entries.size());
        std::copy_n(entries.begin(), n, out.begin() + 20);
    }
    return out;
}

} // namespace DiskKit
