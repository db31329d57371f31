/*
 * Reads and writes integers of one, two or four bytes at an offset in a buffer, in a fixed byte
 * order whatever the host's own. Each access first has its offset and width checked against the
 * view, so a field that sticks out is stopped before a byte is touched. Values are built and split
 * byte by byte with shifts, so the offset needs no alignment.
 */
#include "diskkit/device/ByteFields.hpp"

#include "diskkit/device/Precondition.hpp"

namespace DiskKit {

namespace {
inline void check(size_t size, size_t at, size_t n) {
    // Subtracting avoids at + n, which could wrap for a huge offset; the first test keeps size -
    // at from wrapping in turn. With size 10 and n 4, at 6 passes and at 8 fails, as 4 > 2.
    DISKKIT_PRECONDITION(at <= size && n <= size - at, "byte field outside buffer");
}
} // namespace

uint8_t readBE8(ByteView b, size_t at) {
    check(b.size(), at, 1);
    return b[at];
}

uint16_t readBE16(ByteView b, size_t at) {
    check(b.size(), at, 2);
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

uint32_t readBE32(ByteView b, size_t at) {
    check(b.size(), at, 4);
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           uint32_t(b[at + 3]);
}

uint16_t readLE16(ByteView b, size_t at) {
    check(b.size(), at, 2);
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t readLE32(ByteView b, size_t at) {
    check(b.size(), at, 4);
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

void writeBE8(MutableByteView b, uint8_t v, size_t at) {
    check(b.size(), at, 1);
    b[at] = v;
}

void writeBE16(MutableByteView b, uint16_t v, size_t at) {
    check(b.size(), at, 2);
    // The casts keep the low eight bits, so 0x1234 is stored as 0x12, 0x34.
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void writeBE32(MutableByteView b, uint32_t v, size_t at) {
    check(b.size(), at, 4);
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

void writeBE32Signed(MutableByteView b, int32_t v, size_t at) {
    // The conversion keeps the two's complement bits: -2 is stored as FF FF FF FE.
    writeBE32(b, static_cast<uint32_t>(v), at);
}

void writeLE16(MutableByteView b, uint16_t v, size_t at) {
    check(b.size(), at, 2);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void writeLE32(MutableByteView b, uint32_t v, size_t at) {
    check(b.size(), at, 4);
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}

} // namespace DiskKit
