/*
 * Wraps the big-endian field accessors in one shared range check, so that an offset outside the
 * buffer, negative ones included, is harmless.
 */
#include "diskkit/formats/LenientFields.hpp"

namespace DiskKit {

namespace {
// Subtracting n from the size, not adding it to the offset, avoids overflow for huge offsets. In 6
// bytes, a 4-byte field fits up to offset 2.
inline bool inside(size_t size, int64_t at, int64_t n) {
    return at >= 0 && n <= int64_t(size) && at <= int64_t(size) - n;
}
} // namespace

uint32_t readBE32OrZero(ByteView buf, int64_t at) {
    return inside(buf.size(), at, 4) ? readBE32(buf, size_t(at)) : 0;
}

uint16_t readBE16OrZero(ByteView buf, int64_t at) {
    return inside(buf.size(), at, 2) ? readBE16(buf, size_t(at)) : 0;
}

Bytes bytesBE32(uint32_t value) {
    Bytes out(4);
    writeBE32(out, value, 0);
    return out;
}

void writeBE32IfInside(MutableByteView buf, int64_t at, uint32_t value) {
    if (inside(buf.size(), at, 4))
        writeBE32(buf, value, size_t(at));
}

void writeBE16IfInside(MutableByteView buf, int64_t at, uint32_t value) {
    if (inside(buf.size(), at, 2))
        writeBE16(buf, uint16_t(value), size_t(at));
}

} // namespace DiskKit
