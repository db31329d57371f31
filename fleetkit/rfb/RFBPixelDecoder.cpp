/*
 * Converts runs of server pixels to red, green, blue, 255. The constructor builds one scaling
 * table per colour component from the format's maxima, so that decoding needs shifts, masks and
 * lookups instead of divisions. decode takes a word-wise path for one 32-bit layout and assembles
 * other pixels byte by byte; without true colour it reads the palette, which starts out black
 * until setPaletteEntry fills it.
 */
#include "fleetkit/rfb/RFBPixelDecoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace FleetKit {

namespace {

std::vector<uint8_t> componentTable(int max) {
    std::vector<uint8_t> table(size_t(max) + 1);
    // With max 31, the value 16 becomes 16 * 255 / 31 = 131; a max of 0 gives the single entry 0
    // without dividing by it.
    for (int c = 0; c <= max; ++c)
        table[size_t(c)] = max == 0 ? 0 : max == 255 ? uint8_t(c) : uint8_t(std::min(255, c * 255 / max));
    return table;
}

} // namespace

RFBPixelDecoder::RFBPixelDecoder(const RFBPixelFormat& format)
    : format_(format), red_(componentTable(format.redMax)), green_(componentTable(format.greenMax)),
      blue_(componentTable(format.blueMax)) {}

void RFBPixelDecoder::setPaletteEntry(size_t index, uint8_t red, uint8_t green, uint8_t blue) {
    if (index >= 256)
        return;
    palette_[index * 3] = red;
    palette_[index * 3 + 1] = green;
    palette_[index * 3 + 2] = blue;
}

void RFBPixelDecoder::decode(const uint8_t* in, uint8_t* out, size_t count) const {
    const RFBPixelFormat& f = format_;
    if (f.bpp == 32 && f.trueColor && !f.bigEndian && f.redMax == 255 && f.greenMax == 255 &&
        f.blueMax == 255 && f.redShift == 16 && f.greenShift == 8 && f.blueShift == 0) {
        // The common case (Xvnc at depth 24, most servers): bytes B, G, R, X become R, G, B, 255.
        // Whole words, so that the compiler turns the loop into byte shuffles.
        for (size_t i = 0; i < count; ++i) {
            // On a little-endian host the bytes 10 20 30 00 load as 00302010, become FF102030 and
            // are stored as 30 20 10 FF.
            uint32_t v;
            std::memcpy(&v, in + i * 4, 4);
            if constexpr (std::endian::native == std::endian::little)
                v = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
            else
                v = ((v & 0xFF00u) << 16) | (v & 0xFF0000u) | ((v >> 16) & 0xFF00u) | 0xFFu;
            std::memcpy(out + i * 4, &v, 4);
        }
        return;
    }
    const int bytes = f.bpp / 8;
    const auto component = [](uint32_t value, uint8_t shift, int max, const std::vector<uint8_t>& table) {
        // Masking with max keeps the index within the table's max + 1 entries. Shifting a 32-bit
        // value by 32 or more is undefined, so such a shift reads entry 0.
        return table[shift >= 32 ? 0 : (value >> shift) & uint32_t(max)];
    };
    for (size_t i = 0; i < count; ++i, in += bytes, out += 4) {
        uint32_t v;
        if (bytes == 1)
            v = in[0];
        else if (bytes == 2)
            v = f.bigEndian ? uint32_t(in[0] << 8 | in[1]) : uint32_t(in[1] << 8 | in[0]);
        else if (f.bigEndian)
            v = uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
        else
            v = uint32_t(in[3]) << 24 | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        if (f.trueColor) {
            out[0] = component(v, f.redShift, f.redMax, red_);
            out[1] = component(v, f.greenShift, f.greenMax, green_);
            out[2] = component(v, f.blueShift, f.blueMax, blue_);
        } else {
            // Index 255 ends at byte 767, the palette's last.
            const uint8_t* colour = &palette_[(v & 0xFF) * 3];
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
        }
        out[3] = 255;
    }
}

} // namespace FleetKit
