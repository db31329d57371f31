#include "diskkit/pfs3/PFS3BitmapBlock.hpp"

#include <algorithm>

namespace DiskKit {

PFS3BitmapBlock::PFS3BitmapBlock(ByteView data, size_t count) {
    datestamp = readBE32(data, 4);
    seqnr = readBE32(data, 8);
    bitmap.reserve(count);
    for (size_t i = 0; i < count && 16 + 4 * i <= data.size(); ++i)
        bitmap.push_back(readBE32(data, 12 + 4 * i));
}

Bytes PFS3BitmapBlock::encode(size_t size) const {
    Bytes out(size, 0);
    writeBE16(out, id(), 0);
    writeBE32(out, datestamp, 4);
    writeBE32(out, seqnr, 8);
    // Only the longwords that end inside `size`: the reserved bitmap is encoded in part.
    const size_t fit = size >= 12 ? (size - 12) / 4 : 0;
    for (size_t i = 0; i < std::min(bitmap.size(), fit); ++i)
        writeBE32(out, bitmap[i], 12 + 4 * i);
    return out;
}

} // namespace DiskKit
