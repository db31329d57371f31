// LArc's -lzs- and -lz5-: plain LZSS with absolute window positions.
#include <algorithm>
#include <array>

#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"

namespace DiskKit {

// A flag bit of 1 brings an 8-bit literal; 0 brings an 11-bit window index and a 4-bit length, so
// a match copies 2 to 17 bytes. The index is a place in the window, not a distance back, so
// changing the fill value or the starting wpos would make matches pick up other bytes.
Bytes lzsDecode(ByteView packed, int64_t originalSize) {
    constexpr int kSize = 2048;
    std::array<uint8_t, kSize> window;
    window.fill(0x20);
    int wpos = kSize - 17;
    LHABitReader in(packed);
    Bytes out;
    out.reserve(lhaReserveFor(originalSize));
    const auto target = static_cast<uint64_t>(originalSize);
    while (out.size() < target) {
        if (in.readBit() == 1) {
            const auto b = static_cast<uint8_t>(in.readBits(8));
            out.push_back(b);
            window[wpos] = b;
            wpos = (wpos + 1) & (kSize - 1);
            continue;
        }
        int src = static_cast<int>(in.readBits(11));
        const uint64_t count = in.readBits(4) + 2;
        // Cutting the last match to the room left keeps the output from passing target: with 3
        // bytes to go, a count of 10 copies 3.
        const uint64_t n = std::min(count, target - out.size());
        for (uint64_t i = 0; i < n; ++i) {
            const uint8_t b = window[src];
            out.push_back(b);
            // Each byte enters the window before the next is read, so a match may run on into
            // bytes it has just written.
            window[wpos] = b;
            src = (src + 1) & (kSize - 1);
            wpos = (wpos + 1) & (kSize - 1);
        }
    }
    return out;
}

// Flag bytes are used from the lowest bit up, one bit per item. Input that ends inside an item
// returns the bytes decoded so far, which can be fewer than originalSize.
Bytes lz5Decode(ByteView packed, int64_t originalSize) {
    constexpr int kSize = 4096;
    std::array<uint8_t, kSize> window{};
    // Matches can point at this preset content before any output exists. The runs of 13 fill 0 to
    // 3327, then rising and falling values reach 3839.
    for (int i = 0; i < 256; ++i) {
        std::fill_n(window.begin() + i * 13, 13, static_cast<uint8_t>(i));
        window[3328 + i] = static_cast<uint8_t>(i);
        window[3584 + i] = static_cast<uint8_t>(255 - i);
    }
    std::fill(window.begin() + 3840, window.begin() + 3968, 0);
    std::fill(window.begin() + 3968, window.begin() + 4078, 0x20);
    std::fill(window.begin() + 4078, window.end(), 0);
    int wpos = kSize - 18;
    Bytes out;
    out.reserve(lhaReserveFor(originalSize));
    const auto target = static_cast<uint64_t>(originalSize);
    size_t in = 0;
    while (out.size() < target && in < packed.size()) {
        const uint8_t flags = packed[in++];
        for (int bit = 0; bit < 8 && out.size() < target; ++bit) {
            if ((flags >> bit) & 1) {
                if (in >= packed.size()) {
                    return out;
                }
                const uint8_t b = packed[in++];
                out.push_back(b);
                window[wpos] = b;
                wpos = (wpos + 1) & (kSize - 1);
                continue;
            }
            if (in + 2 > packed.size()) {
                return out;
            }
            const uint8_t b1 = packed[in];
            const uint8_t b2 = packed[in + 1];
            in += 2;
            // The high nibble of b2 gives index bits 8 to 11, the low nibble the length less 3:
            // bytes 0x34 0x12 mean src 308 and length 5.
            int src = b1 + (b2 >> 4) * 256;
            const uint64_t n = std::min<uint64_t>((b2 & 0x0F) + 3, target - out.size());
            for (uint64_t i = 0; i < n; ++i) {
                const uint8_t b = window[src];
                out.push_back(b);
                window[wpos] = b;
                src = (src + 1) & (kSize - 1);
                wpos = (wpos + 1) & (kSize - 1);
            }
        }
    }
    return out;
}

} // namespace DiskKit
