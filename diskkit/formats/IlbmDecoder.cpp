/*
 * Turns planar ILBM rows into RGBA pixels. The header chunk gives size, plane count and
 * compression, and its values are checked against the pixel limit and the body length before the
 * bitmap is allocated. Each line is then read plane by plane into row buffers, and the bits at one
 * x position are joined into an index, which becomes a colour through the palette, Half-Brite or
 * Hold-And-Modify. The body cursor runs on across rows and lines, so they must be read in stored
 * order.
 */
#include "diskkit/formats/IlbmDecoder.hpp"

#include <array>
#include <vector>

#include "diskkit/formats/IffParser.hpp"

namespace DiskKit {

namespace {

using Rgb = std::array<uint8_t, 3>;

// A missing or too short CMAP gives an empty palette, and the decoder then falls back to greys.
// One or two bytes left over at the end are ignored.
std::vector<Rgb> readPalette(const IFFChunk* cmap) {
    std::vector<Rgb> palette;
    if (cmap == nullptr || cmap->data.size() < 3)
        return palette;
    bool anyLowNibble = false;
    for (size_t i = 0; i + 2 < cmap->data.size(); i += 3) {
        palette.push_back({cmap->data[i], cmap->data[i + 1], cmap->data[i + 2]});
        for (uint8_t c : palette.back())
            anyLowNibble |= (c & 0x0F) != 0;
    }
    // Palettes of 4-bit values stored in the high nibbles are widened to the full range.
    if (!anyLowNibble) {
        // Multiplying the high nibble by 17 repeats it in the low one: 0x80 becomes 8 × 17 = 0x88
        // and 0xF0 becomes 0xFF.
        for (auto& entry : palette) {
            for (auto& c : entry)
                c = uint8_t((c / 16) * 17);
        }
    }
    return palette;
}

// One ByteRun1 row; a run may overshoot the wanted length, the surplus is kept but not drawn.
bool byteRun1Row(ByteView body, size_t& cursor, size_t wanted, Bytes& row) {
    row.clear();
    while (row.size() < wanted) {
        if (cursor >= body.size())
            return false;
        // The control byte is signed: 2 copies the next three bytes, -3 repeats the next byte four
        // times, and -128 produces nothing.
        const int8_t n = int8_t(body[cursor++]);
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            if (count > body.size() - cursor)
                return false;
            row.insert(row.end(), body.begin() + cursor, body.begin() + cursor + count);
            cursor += count;
        } else if (n != -128) {
            if (cursor >= body.size())
                return false;
            row.insert(row.end(), size_t(-n) + 1, body[cursor++]);
        }
    }
    return true;
}

// Stands in for an index the palette does not cover: index 5 gives 80 in all three channels.
Rgb greyOf(unsigned index) {
    const auto g = uint8_t((index * 16) % 256);
    return {g, g, g};
}

} // namespace

std::optional<PreviewBitmap> ILBMDecoder::decode(ByteView data) {
    auto form = IFFParser::parse(data);
    if (!form || form->formType != "ILBM")
        return std::nullopt;
    const IFFChunk* bmhd = form->chunk("BMHD");
    if (bmhd == nullptr || bmhd->data.size() < 20)
        return std::nullopt;
    const uint32_t width = readBE16(bmhd->data, 0);
    const uint32_t height = readBE16(bmhd->data, 2);
    const unsigned planes = bmhd->data[8];
    const uint8_t masking = bmhd->data[9];
    const uint8_t compression = bmhd->data[10];
    if (width == 0 || height == 0 || planes < 1 || planes > 8)
        return std::nullopt;
    if (uint64_t(width) * height > maxPixels)
        return std::nullopt;

    uint32_t mode = 0;
    if (const IFFChunk* camg = form->chunk("CAMG"); camg != nullptr && camg->data.size() >= 4)
        mode = readBE32(camg->data, 0);
    const auto palette = readPalette(form->chunk("CMAP"));
    const IFFChunk* bodyChunk = form->chunk("BODY");
    if (bodyChunk == nullptr)
        return std::nullopt;
    const ByteView body = bodyChunk->data;

    // Hold-And-Modify needs two control bits and at least one data bit; with fewer planes the
    // picture is drawn from its palette.
    const bool ham = (mode & 0x800) != 0 && planes >= 3;
    const bool halfBrite = (mode & 0x800) == 0 && (mode & 0x80) != 0;
    // Rows are padded to whole 16-bit words: a width of 17 takes 4 bytes per plane.
    const size_t rowBytes = ((size_t(width) + 15) / 16) * 2;
    // A mask plane is read like the others to keep the cursor in step, but the pixel loop below
    // uses only the first planes rows.
    const size_t rowsPerLine = planes + (masking == 1 ? 1 : 0);

    // Nothing is allocated for rows the body cannot hold: a ByteRun1 pair gives at most 128
    // bytes, a raw body its own length. A 126-byte file asking for 8192 x 8192 is refused here.
    const uint64_t producible = compression == 1 ? uint64_t(body.size()) * 64 : uint64_t(body.size());
    if (uint64_t(rowBytes) * rowsPerLine * height > producible)
        return std::nullopt;

    PreviewBitmap bitmap{width, height, Bytes(size_t(width) * height * 4)};
    std::vector<Bytes> rows(rowsPerLine);
    size_t cursor = 0;
    for (size_t y = 0; y < height; ++y) {
        for (size_t r = 0; r < rowsPerLine; ++r) {
            bool ok;
            if (compression == 1) {
                ok = byteRun1Row(body, cursor, rowBytes, rows[r]);
            } else {
                ok = rowBytes <= body.size() - cursor;
                if (ok) {
                    rows[r].assign(body.begin() + cursor, body.begin() + cursor + rowBytes);
                    cursor += rowBytes;
                }
            }
            // A body that ends before the last row is a damaged picture, not a smaller one.
            if (!ok)
                return std::nullopt;
        }

        // Hold-And-Modify changes the colour of the pixel to the left, so each line starts afresh
        // from palette entry 0, or black without a palette.
        Rgb held = palette.empty() ? Rgb{0, 0, 0} : palette[0];
        for (size_t x = 0; x < width; ++x) {
            unsigned index = 0;
            // Plane k supplies bit k of the index, and bit 7 of a byte is its leftmost pixel.
            for (unsigned k = 0; k < planes; ++k)
                index |= unsigned((rows[k][x / 8] >> (7 - x % 8)) & 1) << k;
            Rgb colour;
            if (ham) {
                // The top two bits of the index choose the action and the rest are the value: with
                // 6 planes, index 0x1A gives control 1 and value 10, which sets blue.
                const unsigned control = index >> (planes - 2);
                const unsigned value = index & ((1u << (planes - 2)) - 1);
                // The value is shifted to the top of the byte and its high bits fill the gap: with
                // 6 planes 0xA becomes 0xAA, with 8 planes 0x3F becomes 0xFC | 0x03 = 0xFF.
                const unsigned widened =
                    ((value << (10 - planes)) | (planes > 6 ? value >> (2 * planes - 12) : value)) & 0xFF;
                switch (control) {
                case 0:
                    held = value < palette.size() ? palette[value] : greyOf(value);
                    break;
                case 1:
                    held[2] = uint8_t(widened);
                    break;
                case 2:
                    held[0] = uint8_t(widened);
                    break;
                default:
                    held[1] = uint8_t(widened);
                    break;
                }
                colour = held;
            } else if (halfBrite && index >= 32) {
                colour = {0, 0, 0};
                if (index - 32 < palette.size()) {
                    for (size_t c = 0; c < 3; ++c)
                        colour[c] = uint8_t(palette[index - 32][c] >> 1);
                }
            } else {
                colour = index < palette.size() ? palette[index] : greyOf(index);
            }
            uint8_t* out = bitmap.rgba.data() + (y * width + x) * 4;
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
            out[3] = 255;
        }
    }
    return bitmap;
}

} // namespace DiskKit
