/*
 * Decodes an icon held in memory into an RGBA bitmap, trying the colour image in the FORM ICON
 * block first and the planar image after the header second. The colour path walks the chunks,
 * takes the size from FACE, then unpacks the pixel values and palette of IMAG through one shared
 * bit reader. Each stage hands back an empty optional on bad input, which makes the entry point
 * fall through to the planar path. No state outlives a call.
 */
#include "diskkit/formats/IconImageDecoder.hpp"

#include <array>
#include <cstring>

#include "diskkit/formats/IconMetadata.hpp"
#include "diskkit/formats/LenientFields.hpp"

namespace DiskKit {

namespace L = DiskObjectLayout;

namespace {

// Colours for planar pixel values 0 to 7; decodePlanar gives higher values a grey instead.
constexpr std::array<std::array<uint8_t, 3>, 8> classicPalette{{
    {0x95, 0x95, 0x95},
    {0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF},
    {0x3B, 0x67, 0xA2},
    {0x7B, 0x7B, 0x7B},
    {0xAF, 0xAF, 0xAF},
    {0xAA, 0x90, 0x7C},
    {0xFF, 0xA9, 0x97},
}};

// False when fewer than four bytes are left. Testing `at` against the size first keeps the
// subtraction from wrapping.
bool idAt(ByteView data, size_t at, const char* id) {
    return at <= data.size() && data.size() - at >= 4 && std::memcmp(data.data() + at, id, 4) == 0;
}

// Reads values of `bits` bits from a bit stream, most significant bit first.
class BitStream {
public:
    explicit BitStream(ByteView bytes) : bytes_(bytes) {}
    // Must be asked before each read(), which indexes the bytes without a check of its own. For
    // one byte 0xB4 (10110100) and 3-bit values, two reads give 5 and 5, then two bits remain and
    // this says no.
    bool has(unsigned bits) const { return bytes_.size() * 8 - position_ >= bits; }
    uint32_t read(unsigned bits) {
        uint32_t value = 0;
        for (unsigned i = 0; i < bits; ++i, ++position_) {
            const uint8_t byte = bytes_[position_ / 8];
            value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1);
        }
        return value;
    }

private:
    ByteView bytes_;
    size_t position_ = 0;
};

// Returns at most `wanted` values and fewer when the stream runs out, so callers have to check the
// count. In run-length form an 8-bit control precedes values of `bits` bits with no padding
// between them, so controls need not start on a byte boundary. Control 2 means three literal
// values follow, 254 repeats the next value 257 - 254 = 3 times, and 128 does nothing.
std::vector<uint32_t> unpackValues(ByteView bytes, unsigned bits, size_t wanted, bool runLength) {
    std::vector<uint32_t> out;
    out.reserve(wanted);
    BitStream stream(bytes);
    if (!runLength) {
        while (out.size() < wanted && stream.has(bits))
            out.push_back(stream.read(bits));
        return out;
    }
    while (out.size() < wanted) {
        if (!stream.has(8))
            break;
        const uint32_t control = stream.read(8);
        if (control <= 127) {
            for (uint32_t i = 0; i <= control && out.size() < wanted; ++i) {
                if (!stream.has(bits))
                    return out;
                out.push_back(stream.read(bits));
            }
        } else if (control > 128) {
            if (!stream.has(bits))
                return out;
            const uint32_t value = stream.read(bits);
            for (uint32_t i = 0; i < 257 - control && out.size() < wanted; ++i)
                out.push_back(value);
        }
    }
    return out;
}

// `d` is the start of the chunk's contents, and ten bytes must be readable there:
// decodeColourImage checks that before calling. Colour count and both byte counts are stored less
// one, so a stored 0 means 1.
std::optional<PreviewBitmap> decodeImag(ByteView data, size_t d, uint32_t width, uint32_t height) {
    const uint8_t transparent = data[d];
    const size_t colourCount = size_t(data[d + 1]) + 1;
    const uint8_t flags = data[d + 2];
    const bool imageRunLength = data[d + 3] != 0;
    const bool paletteRunLength = data[d + 4] != 0;
    const unsigned depth = data[d + 5];
    const size_t imageBytes = size_t(readBE16(data, d + 6)) + 1;
    const size_t paletteBytes = size_t(readBE16(data, d + 8)) + 1;
    if (width > 1024 || height > 1024 || depth < 1 || depth > 8)
        return std::nullopt;
    const size_t imageStart = d + 10;
    if (imageStart > data.size() || imageBytes > data.size() - imageStart)
        return std::nullopt;
    const size_t pixelCount = size_t(width) * height;
    auto pixels = unpackValues(data.subspan(imageStart, imageBytes), depth, pixelCount, imageRunLength);
    // Too few pixels reject the image, whereas a short palette is accepted below.
    if (pixels.size() < pixelCount)
        return std::nullopt;

    std::vector<std::array<uint8_t, 3>> palette;
    const size_t paletteStart = imageStart + imageBytes;
    if ((flags & 2) != 0 && paletteStart <= data.size() && paletteBytes <= data.size() - paletteStart) {
        auto values =
            unpackValues(data.subspan(paletteStart, paletteBytes), 8, colourCount * 3, paletteRunLength);
        // Whole triples only: 8 unpacked values give two colours and the last two values are
        // dropped.
        for (size_t i = 0; i + 2 < values.size(); i += 3)
            palette.push_back({uint8_t(values[i]), uint8_t(values[i + 1]), uint8_t(values[i + 2])});
    }
    // Without a single colour the pixels can't be shown, so the caller gets nothing and decode()
    // turns to the planar image.
    if (palette.empty())
        return std::nullopt;

    PreviewBitmap bitmap{width, height, Bytes(pixelCount * 4)};
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint32_t v = pixels[i];
        uint8_t* out = bitmap.rgba.data() + i * 4;
        // A value past the end of a short palette gets no colour of its own, but its alpha is
        // still set.
        if (v < palette.size()) {
            out[0] = palette[v][0];
            out[1] = palette[v][1];
            out[2] = palette[v][2];
        }
        out[3] = ((flags & 1) != 0 && v == transparent) ? 0 : 255;
    }
    return bitmap;
}

// The colour image, or nothing; a FORM whose first usable IMAG fails gives nothing, never a
// later IMAG.
std::optional<PreviewBitmap> decodeColourImage(ByteView data) {
    if (data.size() < 91)
        return std::nullopt;
    auto form = findColourIconForm(data, L::headerSize);
    if (!form)
        return std::nullopt;
    uint32_t width = 0;
    uint32_t height = 0;
    // The 12 bytes skipped are the FORM id, its size and the ICON type. The FORM's size isn't
    // consulted; the walk is bounded by the end of the data.
    size_t c = *form + 12;
    while (true) {
        if (c > data.size() || data.size() - c < 8)
            return std::nullopt;
        const uint32_t size = readBE32(data, c + 4);
        if (size > data.size() - c - 8)
            return std::nullopt;
        // Sides are stored less one, so 45 means 46 pixels and the range is 1 to 256. An IMAG met
        // before any FACE has no size yet and is passed over like an unknown chunk.
        if (idAt(data, c, "FACE") && size >= 6) {
            width = uint32_t(data[c + 8]) + 1;
            height = uint32_t(data[c + 9]) + 1;
        } else if (idAt(data, c, "IMAG") && size >= 10 && width > 0 && height > 0) {
            return decodeImag(data, c + 8, width, height);
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14. The pad may carry
        // `c` one past the end, which is why the loop tests `c > data.size()` before subtracting.
        c += 8 + size_t(size) + (size & 1);
    }
}

std::optional<PreviewBitmap> decodePlanar(ByteView data, size_t at) {
    if (at > data.size() || data.size() - at < L::imageHeaderSize)
        return std::nullopt;
    const uint32_t width = readBE16(data, at + 4);
    const uint32_t height = readBE16(data, at + 6);
    const uint32_t depth = readBE16(data, at + 8);
    if (width < 1 || width > 4096 || height < 1 || height > 4096 || depth < 1 || depth > 8)
        return std::nullopt;
    // This one check covers every plane byte read in the loops below, which do no bounds tests.
    if (planarImageSize(width, height, depth) > data.size() - at)
        return std::nullopt;
    // Rows are padded to 16-bit words: 17 pixels take 4 bytes.
    const size_t rowBytes = ((size_t(width) + 15) / 16) * 2;
    const size_t planeBytes = rowBytes * height;
    const uint8_t* planes = data.data() + at + L::imageHeaderSize;
    PreviewBitmap bitmap{width, height, Bytes(size_t(width) * height * 4)};
    for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
            unsigned index = 0;
            // Plane k supplies bit k of the pixel value, so a pixel set in planes 0 and 2 has
            // value 5. Within a byte the leftmost pixel is the top bit.
            for (size_t k = 0; k < depth; ++k) {
                const uint8_t byte = planes[k * planeBytes + y * rowBytes + x / 8];
                index |= unsigned((byte >> (7 - x % 8)) & 1) << k;
            }
            uint8_t* out = bitmap.rgba.data() + (y * width + x) * 4;
            if (index < classicPalette.size()) {
                out[0] = classicPalette[index][0];
                out[1] = classicPalette[index][1];
                out[2] = classicPalette[index][2];
            } else {
                // Greys repeat every 16 values: 9 gives 144, 16 gives 0.
                out[0] = out[1] = out[2] = uint8_t((index * 16) % 256);
            }
            out[3] = 255;
        }
    }
    return bitmap;
}

} // namespace

// Tries every byte offset, as no alignment is assumed, and gives nothing when `from` is past the
// end.
std::optional<size_t> findColourIconForm(ByteView data, size_t from) {
    for (size_t p = from; p + 12 <= data.size(); ++p) {
        if (idAt(data, p, "FORM") && idAt(data, p + 8, "ICON"))
            return p;
    }
    return std::nullopt;
}

std::optional<PreviewBitmap> IconImageDecoder::decode(ByteView data) {
    if (!hasIconMagic(data))
        return std::nullopt;
    if (auto colour = decodeColourImage(data))
        return colour;
    // The header's pointer fields serve only as present-or-absent flags; positions follow from the
    // order of the parts, so drawer data pushes the image back by its size.
    if (readBE32(data, L::normalImagePointer) == 0)
        return std::nullopt;
    const size_t at =
        readBE32(data, L::drawerDataPointer) != 0 ? L::headerSize + L::drawerDataSize : L::headerSize;
    return decodePlanar(data, at);
}

} // namespace DiskKit
