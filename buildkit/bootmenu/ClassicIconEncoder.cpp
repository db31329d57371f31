/*
 * Turns indexed pictures into big-endian Amiga icon bytes, and icons back into pictures for
 * checking. A planar picture goes through encode, which writes icon structure, image header and
 * bit planes in one pass. A colour picture goes through imagChunk, where rleCompress packs pixels
 * and palette separately, and appendColorIcon puts two such chunks behind a finished classic icon.
 * The built-in parcel icon is drawn in code and uses both paths. The previews and verifyDecodes
 * run the other way. Apart from two palettes built on first use, no state survives a call.
 */
#include "buildkit/bootmenu/ClassicIconEncoder.hpp"

#include <set>

#include "diskkit/formats/IconImageDecoder.hpp"
#include "diskkit/formats/PngWriter.hpp"

namespace BuildKit {

namespace {

using DiskKit::Bytes;

// The casts keep the low 16 bits and drop the rest, so 0x12345 goes out as 0x23, 0x45.
void appendBE16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void appendBE32(Bytes& out, uint32_t value) {
    appendBE16(out, value >> 16);
    appendBE16(out, value & 0xFFFF);
}

void appendTag(Bytes& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// Most significant bit first; the last byte is filled with zero bits.
class IconBitWriter {
public:
    // Writes the low `bits` bits of the value and drops higher ones. Nothing is aligned between
    // calls: after an 8-bit and a 4-bit value the next one starts in the middle of the second
    // byte.
    void put(uint32_t value, int64_t bits) {
        for (int64_t b = bits - 1; b >= 0; --b) {
            // A multiple of 8 means that the last byte is full or that there is none yet, so a
            // zero byte has to be added before back() is used.
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            if ((value >> b) & 1)
                bytes_.back() |= static_cast<uint8_t>(0x80 >> (used_ % 8));
            ++used_;
        }
    }
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
    int64_t used_ = 0;
};

class IconBitReader {
public:
    explicit IconBitReader(DiskKit::ByteView data) : data_(data) {}
    std::optional<uint32_t> get(int64_t bits) {
        // A value that is not wholly there is refused and the position stays put, so a short
        // stream gives nothing rather than a value made from some of its bits.
        if (static_cast<uint64_t>(position_ + bits) > data_.size() * 8)
            return std::nullopt;
        uint32_t value = 0;
        for (int64_t b = 0; b < bits; ++b, ++position_)
            value = (value << 1) | ((data_[size_t(position_ / 8)] >> (7 - position_ % 8)) & 1);
        return value;
    }

private:
    DiskKit::ByteView data_;
    int64_t position_ = 0;
};

// Finds the fewest bits that hold each index of the palette: 16 colours need 4 and 17 need 5. A
// single colour would need 0, which is raised to 1 so that each pixel still takes up a bit.
int64_t paletteDepth(size_t count) {
    int64_t depth = 0;
    while ((size_t(1) << depth) < count)
        ++depth;
    return std::max<int64_t>(1, depth);
}

// The colour a preview shows for index 0 of a colour picture.
constexpr ClassicIconEncoder::Rgb previewBackdrop{153, 153, 170};

std::optional<Bytes> scaledPng(int64_t width, int64_t height, int64_t scale,
                               const std::function<ClassicIconEncoder::Rgb(int64_t, int64_t)>& colourAt) {
    if (scale < 1 || width < 1 || height < 1)
        return std::nullopt;
    try {
        // Integer division repeats the pixels: at scale 3, output columns 0 to 2 show source
        // column 0 and columns 3 to 5 show column 1. Rows work the same way.
        return DiskKit::encodePng(static_cast<uint32_t>(width * scale), static_cast<uint32_t>(height * scale),
                                  [&](uint32_t y, uint8_t* row) {
                                      for (int64_t x = 0; x < width * scale; ++x) {
                                          const auto rgb = colourAt(x / scale, int64_t(y) / scale);
                                          row[x * 4] = rgb[0];
                                          row[x * 4 + 1] = rgb[1];
                                          row[x * 4 + 2] = rgb[2];
                                          row[x * 4 + 3] = 255;
                                      }
                                  });
    } catch (const std::exception&) {
        // An exception raised by colourAt, such as a palette lookup out of range, also ends as an
        // empty result.
        return std::nullopt;
    }
}

} // namespace

Bytes ClassicIconEncoder::encodeTool(const Bitmap& bitmap, int64_t stackSize) {
    return encode(bitmap, 3, stackSize);
}

Bytes ClassicIconEncoder::encodeDisk(const Bitmap& bitmap) {
    return encode(bitmap, 1, 0);
}

// The fields must go out in exactly this order, since a reader finds them by offset: 78 bytes of
// icon structure, 56 of drawer data for a disk, 20 of image header, then the planes. A 46 by 40
// tool icon with 2 planes takes 78 + 20 + 6 * 40 * 2 = 578 bytes.
Bytes ClassicIconEncoder::encode(const Bitmap& bitmap, uint8_t type, int64_t stackSize) {
    const bool disk = type == 1;
    const auto width = static_cast<uint32_t>(bitmap.width) & 0xFFFF;
    const auto height = static_cast<uint32_t>(bitmap.height) & 0xFFFF;
    Bytes out;
    // DiskObject with its embedded Gadget.
    appendBE16(out, 0xE310);
    appendBE16(out, 1);
    appendBE32(out, 0); // ga_Next
    appendBE16(out, 0); // ga_LeftEdge
    appendBE16(out, 0); // ga_TopEdge
    appendBE16(out, width);
    appendBE16(out, height);
    appendBE16(out, 0x0004); // image gadget, highlight by complement
    appendBE16(out, 0x0003); // relative verify, immediate
    appendBE16(out, 0x0001); // boolean gadget
    appendBE32(out, 1);      // ga_GadgetRender: an image follows
    for (int i = 0; i < 4; ++i)
        appendBE32(out, 0); // SelectRender, GadgetText, MutualExclude, SpecialInfo
    appendBE16(out, 0);     // ga_GadgetID
    appendBE32(out, 0);     // ga_UserData
    out.push_back(type);
    out.push_back(0);
    appendBE32(out, 0);            // do_DefaultTool
    appendBE32(out, 0);            // do_ToolTypes
    appendBE32(out, 0x80000000);   // do_CurrentX: no position
    appendBE32(out, 0x80000000);   // do_CurrentY
    // Pointer fields act as flags in the file: nonzero says that the data follows. This one must
    // agree with the `if (disk)` block below, or a reader would take the image header for drawer
    // data or the reverse.
    appendBE32(out, disk ? 1 : 0); // do_DrawerData
    appendBE32(out, 0);            // do_ToolWindow
    appendBE32(out, disk ? 0 : static_cast<uint32_t>(stackSize));
    if (disk) {
        appendBE16(out, 50);
        appendBE16(out, 50);
        appendBE16(out, 400);
        appendBE16(out, 160);
        out.push_back(0xFF);
        out.push_back(0xFF);
        appendBE32(out, 0);          // nw_IDCMPFlags
        appendBE32(out, 0x0200127F); // sizing, drag, depth, close; simple refresh; Workbench window
        for (int i = 0; i < 5; ++i)
            appendBE32(out, 0);
        appendBE16(out, 94);
        appendBE16(out, 65);
        appendBE16(out, 0xFFFF);
        appendBE16(out, 0xFFFF);
        appendBE16(out, 1); // Workbench screen
        appendBE32(out, 0);
        appendBE32(out, 0);
    }
    // Image header, then the planes, rows padded to whole 16-bit words.
    appendBE16(out, 0);
    appendBE16(out, 0);
    appendBE16(out, width);
    appendBE16(out, height);
    appendBE16(out, static_cast<uint32_t>(bitmap.depth) & 0xFFFF);
    appendBE32(out, 1);
    // One bit for each plane present: depth 2 gives 3 and depth 8 gives 255.
    out.push_back(static_cast<uint8_t>((1u << bitmap.depth) - 1));
    out.push_back(0);
    appendBE32(out, 0);
    // Rounds the width up to whole words: 46 pixels give 61 / 16 = 3 words, so 6 bytes.
    const int64_t rowBytes = (bitmap.width + 15) / 16 * 2;
    // Each plane is stored whole before the next, starting with the lowest bit of the colour
    // index.
    for (int64_t plane = 0; plane < bitmap.depth; ++plane)
        for (int64_t y = 0; y < bitmap.height; ++y)
            for (int64_t n = 0; n < rowBytes; ++n) {
                uint8_t byte = 0;
                // At width 46 a row holds 48 bits, and columns 46 and 47 lie outside the picture.
                // at() returns 0 there, which keeps the padding bits clear.
                for (int64_t bit = 0; bit < 8; ++bit)
                    if ((bitmap.at(n * 8 + bit, y) >> plane) & 1)
                        byte |= static_cast<uint8_t>(0x80 >> bit);
                out.push_back(byte);
            }
    return out;
}

// Packs values as control bytes and data in one unaligned bit stream. A control of 0 to 127
// announces that many plus one literal values, and 129 to 254 announces one value repeated 257
// minus control times. At depth 4, the values 5 5 5 5 1 2 become 253, 5, then 1, 1, 2: 28 bits,
// filled up to 4 bytes.
Bytes ClassicIconEncoder::rleCompress(const std::vector<uint8_t>& values, int64_t depth) {
    IconBitWriter writer;
    const size_t n = values.size();
    auto runAt = [&](size_t i) {
        size_t run = 1;
        // The cap of 128 keeps the control byte at 129 or more, clear of 128, which the reader
        // skips as carrying no data.
        while (i + run < n && run < 128 && values[i + run] == values[i])
            ++run;
        return run;
    };
    for (size_t i = 0; i < n;) {
        const size_t run = runAt(i);
        // Shorter repeats stay among the literals, since a run costs a control byte of its own and
        // may split a literal block in two.
        if (run >= 3) {
            writer.put(static_cast<uint32_t>(257 - run), 8);
            writer.put(values[i], depth);
            i += run;
            continue;
        }
        size_t count = 0;
        // Literals stop where a run of three or more begins, so that the outer loop can pack it.
        // The first value is taken without a test, as its run is already known to be short; count
        // is therefore at least 1 and count - 1 cannot wrap.
        while (i + count < n && count < 128 && (count == 0 || runAt(i + count) < 3))
            ++count;
        writer.put(static_cast<uint32_t>(count - 1), 8);
        for (size_t k = 0; k < count; ++k)
            writer.put(values[i + k], depth);
        i += count;
    }
    return writer.take();
}

// Reverses rleCompress. `count` bounds the output even in the middle of a block, so a control byte
// that promises too much cannot push the result past it.
std::vector<uint8_t> ClassicIconEncoder::rleDecompress(DiskKit::ByteView data, int64_t depth, int64_t count) {
    std::vector<uint8_t> out;
    IconBitReader reader(data);
    while (static_cast<int64_t>(out.size()) < count) {
        const auto control = reader.get(8);
        if (!control)
            break;
        if (*control == 128)
            continue;
        if (*control < 128) {
            for (uint32_t k = 0; k <= *control && static_cast<int64_t>(out.size()) < count; ++k) {
                const auto value = reader.get(depth);
                if (!value)
                    return out;
                out.push_back(static_cast<uint8_t>(*value));
            }
        } else {
            const auto value = reader.get(depth);
            if (!value)
                break;
            for (uint32_t k = 0; k < 257 - *control && static_cast<int64_t>(out.size()) < count; ++k)
                out.push_back(static_cast<uint8_t>(*value));
        }
    }
    return out;
}

// Depth follows from the palette, not from the pixels, so an index beyond the palette may lose its
// upper bits when it is packed.
Bytes ClassicIconEncoder::imagChunk(const Chunky& picture, const Palette& palette) {
    const int64_t depth = paletteDepth(palette.size());
    const Bytes image = rleCompress(picture.pixels, depth);
    std::vector<uint8_t> components;
    for (const Rgb& rgb : palette)
        components.insert(components.end(), rgb.begin(), rgb.end());
    const Bytes colours = rleCompress(components, 8);
    // Counts are stored less one, which lets 256 colours fit a byte as 255. The 16-colour palette
    // gives 15 here with depth 4, and its 48 components are packed at 8 bits each.
    Bytes body{0, static_cast<uint8_t>(palette.size() - 1), 3, 1, 1, static_cast<uint8_t>(depth)};
    appendBE16(body, static_cast<uint32_t>(image.size() - 1));
    appendBE16(body, static_cast<uint32_t>(colours.size() - 1));
    body.insert(body.end(), image.begin(), image.end());
    body.insert(body.end(), colours.begin(), colours.end());
    Bytes chunk;
    appendTag(chunk, "IMAG");
    appendBE32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    // Chunks must start on an even offset. The pad byte is left out of the size written above, as
    // IFF requires.
    if (body.size() % 2)
        chunk.push_back(0);
    return chunk;
}

// The classic icon stays complete in front and the FORM is added behind it. The size is taken from
// the normal picture alone and the image chunks carry none, so the selected picture must have the
// same width and height.
Bytes ClassicIconEncoder::appendColorIcon(Bytes icon, const Chunky& normal, const Palette& normalPalette,
                                          const Chunky& selected, const Palette& selectedPalette) {
    Bytes form;
    appendTag(form, "ICON");
    appendTag(form, "FACE");
    appendBE32(form, 6);
    form.push_back(static_cast<uint8_t>(normal.width - 1));
    form.push_back(static_cast<uint8_t>(normal.height - 1));
    form.push_back(0);
    form.push_back(0);
    // Holds the byte size of the larger palette less one: 16 colours give 16 * 3 - 1 = 47.
    appendBE16(form, static_cast<uint32_t>(std::max(normalPalette.size(), selectedPalette.size()) * 3 - 1));
    for (const Bytes& chunk : {imagChunk(normal, normalPalette), imagChunk(selected, selectedPalette)})
        form.insert(form.end(), chunk.begin(), chunk.end());
    appendTag(icon, "FORM");
    appendBE32(icon, static_cast<uint32_t>(form.size()));
    icon.insert(icon.end(), form.begin(), form.end());
    return icon;
}

const ClassicIconEncoder::Palette& ClassicIconEncoder::glowPalette() {
    // The drawing code refers to these colours by position, so reordering them repaints the
    // parcel. Entry 0 stands for transparent pixels.
    static const Palette palette{{255, 0, 255},  {32, 20, 16},    {232, 196, 140}, {208, 164, 104},
                                 {176, 132, 76}, {140, 100, 56},  {88, 168, 232},  {40, 120, 200},
                                 {28, 84, 160},  {248, 232, 192}, {244, 244, 244}, {184, 184, 196},
                                 {48, 48, 52},   {255, 255, 255}, {184, 232, 248}, {96, 68, 40}};
    return palette;
}

const ClassicIconEncoder::Palette& ClassicIconEncoder::glowPaletteSelected() {
    // Built once, on first use. Each component rises by 28 and stops at 255: entry 1 goes from 32,
    // 20, 16 to 60, 48, 44, while 232 becomes 255.
    static const Palette palette = [] {
        Palette lighter = glowPalette();
        for (Rgb& rgb : lighter)
            for (uint8_t& c : rgb)
                c = c <= 227 ? static_cast<uint8_t>(c + 28) : 255;
        return lighter;
    }();
    return palette;
}

// Painted from back to front, with later calls covering earlier ones: shadow, box, straps, label,
// outline. The box spans 7 to 39 across and 5 to 35 down; the shadow adds two pixels to the right
// and below.
ClassicIconEncoder::Chunky ClassicIconEncoder::glowParcelArt() {
    Chunky c(46, 40);
    c.fillRect(9, 36, 41, 37, 12);
    c.vLine(40, 8, 37, 12);
    c.vLine(41, 9, 37, 12);
    c.fillRect(7, 5, 39, 35, 3);
    c.fillRect(7, 5, 39, 12, 2);
    c.fillRect(7, 28, 39, 35, 4);
    c.hLine(7, 39, 35, 5);
    c.vLine(38, 6, 35, 4);
    c.vLine(39, 6, 35, 15);
    c.hLine(8, 38, 5, 9);
    c.vLine(7, 5, 34, 9);
    c.hLine(8, 38, 9, 15);
    c.fillRect(19, 5, 26, 35, 7);
    c.fillRect(22, 5, 23, 35, 6);
    c.vLine(19, 5, 35, 8);
    c.vLine(26, 5, 35, 8);
    // The band across comes after the upright one and therefore lies on top where they cross.
    c.fillRect(7, 16, 39, 23, 7);
    c.fillRect(7, 19, 39, 20, 6);
    c.hLine(7, 39, 16, 8);
    c.hLine(7, 39, 23, 8);
    c.hLine(22, 23, 17, 13);
    c.fillRect(28, 26, 37, 33, 10);
    c.hLine(29, 36, 34, 11);
    c.vLine(38, 27, 34, 11);
    c.hLine(30, 35, 28, 11);
    c.hLine(30, 34, 30, 11);
    c.hLine(30, 32, 32, 11);
    // Drawn last so that the outline runs unbroken over the ends of both straps.
    c.rect(7, 5, 39, 35, 1);
    return c;
}

// Adds a one-pixel halo around the parcel. Neighbours are read from the untouched `art` and
// written to the copy; testing the copy would make fresh halo pixels count as parcel and spread
// the glow across the picture.
ClassicIconEncoder::Chunky ClassicIconEncoder::glowParcelSelected() {
    const Chunky art = glowParcelArt();
    Chunky glow = art;
    for (int64_t y = 0; y < art.height; ++y)
        for (int64_t x = 0; x < art.width; ++x) {
            if (art.at(x, y) != 0)
                continue;
            bool touches = false;
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dx = -1; dx <= 1; ++dx)
                    touches |= (dx || dy) && art.at(x + dx, y + dy) != 0;
            if (touches)
                glow.plot(x, y, 14);
        }
    return glow;
}

// Drawn with the four colours that two planes allow, and at the same 46 by 40 as the colour art it
// is later joined with.
Bytes ClassicIconEncoder::bundraToolIcon() {
    Bitmap b(46, 40, 2);
    b.fillRect(0, 0, 45, 39, 0);
    b.fillRect(9, 7, 36, 33, 2);
    b.fillRect(20, 7, 25, 33, 3);
    b.vLine(19, 7, 33, 1);
    b.vLine(26, 7, 33, 1);
    b.fillRect(9, 15, 36, 20, 3);
    b.hLine(9, 36, 14, 1);
    b.hLine(9, 36, 21, 1);
    b.rect(9, 7, 36, 33, 1);
    return encodeTool(b, 4096);
}

Bytes ClassicIconEncoder::bundraGlowIcon() {
    return appendColorIcon(bundraToolIcon(), glowParcelArt(), glowPalette(), glowParcelSelected(),
                           glowPaletteSelected());
}

std::optional<Bytes> ClassicIconEncoder::previewPNG(DiskKit::ByteView info, int64_t scale) {
    const auto picture = DiskKit::IconImageDecoder::decode(info);
    if (!picture)
        return std::nullopt;
    return scaledPng(picture->width, picture->height, scale, [&](int64_t x, int64_t y) {
        // The decoded picture holds four bytes per pixel. The fourth is not read, so transparent
        // pixels appear in whatever colour lies beneath.
        const size_t at = static_cast<size_t>((y * picture->width + x) * 4);
        return Rgb{picture->rgba[at], picture->rgba[at + 1], picture->rgba[at + 2]};
    });
}

std::optional<Bytes> ClassicIconEncoder::previewChunkyPNG(const Chunky& picture, const Palette& palette,
                                                          int64_t scale) {
    return scaledPng(picture.width, picture.height, scale, [&](int64_t x, int64_t y) {
        // Index 0 takes the backdrop without touching the palette. Any other index past its end
        // throws, and scaledPng turns that into an empty result.
        const uint8_t index = picture.at(x, y);
        return index == 0 ? previewBackdrop : palette.at(index);
    });
}

std::optional<ClassicIconEncoder::Decoded> ClassicIconEncoder::verifyDecodes(DiskKit::ByteView info) {
    const auto picture = DiskKit::IconImageDecoder::decode(info);
    if (!picture)
        return std::nullopt;
    std::set<Rgb> colours;
    // Transparency is ignored, so two pixels differing just in their fourth byte count as one
    // colour. The bound drops an incomplete last pixel.
    for (size_t at = 0; at + 3 < picture->rgba.size(); at += 4)
        colours.insert(Rgb{picture->rgba[at], picture->rgba[at + 1], picture->rgba[at + 2]});
    return Decoded{picture->width, picture->height, static_cast<int64_t>(colours.size())};
}

} // namespace BuildKit
