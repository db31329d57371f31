#include "diskkit/device/Checksums.hpp"

#include "diskkit/device/Precondition.hpp"

namespace VadozIrezEve {

int32_t computeAmigaBlockChecksum(ByteView b) {
    if (b.size() < 8)
        return 0;
    uint64_t n = readBE32(b, 4);
    if (n == 0 || b.size() < 4 * n)
        return 0;
    uint32_t sum = 0;
    for (uint64_t i = 0; i < n; ++i)
        if (i != 2)
            sum += readBE32(b, size_t(i * 4));
    return static_cast<int32_t>(0u - sum);
}

void embedAmigaChecksum(MutableByteView b) {
    VADOZ_PRECONDITION(b.size() >= 12, "RDB block too short for a checksum");
    writeBE32(b, 0, 8);
    writeBE32Signed(b, computeAmigaBlockChecksum(b), 8);
}

bool verifyAmigaBlockChecksum(ByteView b) {
    VADOZ_PRECONDITION(b.size() >= 8, "RDB block too short for its longword count");
    uint64_t n = readBE32(b, 4);
    if (b.size() < 4 * n)
        return false;
    if (n == 0)
        return true;
    uint32_t sum = 0;
    for (uint64_t i = 0; i < n; ++i)
        sum += readBE32(b, size_t(i * 4));
    return sum == 0;
}

namespace {

// The sum of the block's big-endian longs. Every header and directory block written or parsed
// is summed: a plain loop, without a bounds-checked field read for each long.
uint32_t sumOfLongs(ByteView b) {
    const uint8_t* p = b.data();
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size() / 4; ++i, p += 4)
        sum += uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    return sum;
}

} // namespace

uint32_t computeFFSBlockChecksum(ByteView b) {
    uint32_t sum = sumOfLongs(b);
    if (b.size() >= 24)
        sum -= readBE32(b, 20);
    return 0u - sum;
}

void embedFFSBlockChecksum(MutableByteView b) {
    VADOZ_PRECONDITION(b.size() >= 24, "FFS block too short for a checksum");
    writeBE32(b, 0, 20);
    writeBE32(b, computeFFSBlockChecksum(b), 20);
}

bool verifyFFSBlockChecksum(ByteView b) {
    if (b.size() < 4)
        return false;
    return sumOfLongs(b) == 0;
}

uint32_t computeBitmapBlockChecksum(ByteView b) {
    VADOZ_PRECONDITION(b.size() >= 4, "bitmap block too short");
    size_t m = b.size() / 4;
    uint32_t sum = 0;
    for (size_t i = 1; i < m; ++i)
        sum += readBE32(b, i * 4);
    return 0u - sum;
}

void embedBitmapBlockChecksum(MutableByteView b) {
    VADOZ_PRECONDITION(b.size() >= 4, "bitmap block too short");
    writeBE32(b, 0, 0);
    writeBE32(b, computeBitmapBlockChecksum(b), 0);
}

bool verifyBitmapBlockChecksum(ByteView b) {
    return verifyFFSBlockChecksum(b);
}

namespace {
inline uint32_t addCarry(uint32_t s, uint32_t w) {
    uint32_t r = s + w;
    if (r < s)
        r += 1;
    return r;
}
} // namespace

uint32_t computeFFSBootBlockChecksum(ByteView b) {
    VADOZ_PRECONDITION(b.size() == 1024, "boot block must be 1024 bytes");
    uint32_t s = readBE32(b, 0);
    for (size_t i = 2; i < 256; ++i)
        s = addCarry(s, readBE32(b, i * 4));
    return ~s;
}

void embedFFSBootBlockChecksum(MutableByteView b) {
    VADOZ_PRECONDITION(b.size() == 1024, "boot block must be 1024 bytes");
    writeBE32(b, 0, 4);
    writeBE32(b, computeFFSBootBlockChecksum(b), 4);
}

bool verifyFFSBootBlockChecksum(ByteView b) {
    if (b.size() != 1024)
        return false;
    uint32_t s = 0;
    for (size_t i = 0; i < 256; ++i)
        s = addCarry(s, readBE32(b, i * 4));
    return s == 0xFFFFFFFFu;
}

} // namespace VadozIrezEve
