#include "diskkit/device/Checksums.hpp"

#include "diskkit/device/Precondition.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace DiskKit {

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
    DISKKIT_PRECONDITION(b.size() >= 12, "RDB block too short for a checksum");
    writeBE32(b, 0, 8);
    writeBE32Signed(b, computeAmigaBlockChecksum(b), 8);
}

bool verifyAmigaBlockChecksum(ByteView b) {
    DISKKIT_PRECONDITION(b.size() >= 8, "RDB block too short for its longword count");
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
// is summed, so the bytes are added by their place in the long instead of a long being put
// together byte by byte: each 16-bit lane of `evenBytes` adds the first or third byte of a long,
// of `oddBytes` the second or fourth, and the lanes are weighed by their place at the end. A lane
// holds the sum of at most 257 bytes, so the longs are taken 256 at a time.
uint32_t sumOfLongs(ByteView b) {
    const uint8_t* p = b.data();
    const size_t longs = b.size() / 4;
    uint32_t sum = 0;
    for (size_t at = 0; at < longs;) {
        const size_t end = std::min(longs, at + 256);
        uint32_t evenBytes = 0;
        uint32_t oddBytes = 0;
        for (; at < end; ++at) {
            uint32_t x;
            std::memcpy(&x, p + 4 * at, 4);
            if constexpr (std::endian::native == std::endian::big)
                x = __builtin_bswap32(x);
            evenBytes += x & 0x00FF00FFu;
            oddBytes += (x >> 8) & 0x00FF00FFu;
        }
        // Little-endian lanes: evenBytes holds the first bytes low and the third high, oddBytes
        // the second low and the fourth high.
        sum += ((evenBytes & 0xFFFFu) << 24) + ((oddBytes & 0xFFFFu) << 16) + ((evenBytes >> 16) << 8) +
               (oddBytes >> 16);
    }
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
    DISKKIT_PRECONDITION(b.size() >= 24, "FFS block too short for a checksum");
    writeBE32(b, 0, 20);
    writeBE32(b, computeFFSBlockChecksum(b), 20);
}

bool verifyFFSBlockChecksum(ByteView b) {
    if (b.size() < 4)
        return false;
    return sumOfLongs(b) == 0;
}

uint32_t computeBitmapBlockChecksum(ByteView b) {
    DISKKIT_PRECONDITION(b.size() >= 4, "bitmap block too short");
    size_t m = b.size() / 4;
    uint32_t sum = 0;
    for (size_t i = 1; i < m; ++i)
        sum += readBE32(b, i * 4);
    return 0u - sum;
}

void embedBitmapBlockChecksum(MutableByteView b) {
    DISKKIT_PRECONDITION(b.size() >= 4, "bitmap block too short");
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
    DISKKIT_PRECONDITION(b.size() == 1024, "boot block must be 1024 bytes");
    uint32_t s = readBE32(b, 0);
    for (size_t i = 2; i < 256; ++i)
        s = addCarry(s, readBE32(b, i * 4));
    return ~s;
}

void embedFFSBootBlockChecksum(MutableByteView b) {
    DISKKIT_PRECONDITION(b.size() == 1024, "boot block must be 1024 bytes");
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

} // namespace DiskKit
