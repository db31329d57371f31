/*
 * Writes Workbench icon files from a spec, with big-endian numbers throughout. buildIcon fills a
 * fixed header of 78 bytes and then appends the optional parts in the order a reader expects,
 * taking planar bitmaps from planarImagePart and the colour image from colourIconForm. Pointer
 * fields in the header get made-up non-zero values, which merely tell a reader that the part
 * follows, so the header and the appended parts must agree.
 */
#include "testing/IconBuilder.hpp"

#include <stdexcept>

namespace OrvaneTesting {

namespace {

void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    put16(b, at, uint16_t(v >> 16));
    put16(b, at + 2, uint16_t(v));
}
void append32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}
// The stored length counts the closing zero: "abc" becomes the number 4, three letters and a zero.
void appendString(Bytes& b, const std::string& text) {
    append32(b, uint32_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}
void appendChunk(Bytes& b, const char* id, const Bytes& data) {
    b.insert(b.end(), id, id + 4);
    append32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // IFF chunks start on even offsets. The pad byte is not counted in the length written above,
    // but it does count in the size of the enclosing form.
    if (data.size() % 2 != 0)
        b.push_back(0);
}

} // namespace

Bytes planarImagePart(const PlanarImageSpec& image) {
    if (image.indices.size() != size_t(image.width) * image.height)
        throw std::invalid_argument("planar image needs one index per pixel");
    // Rows are padded to whole 16-bit words: 17 pixels take 4 bytes.
    const size_t rowBytes = ((image.width + 15) / 16) * 2;
    const size_t planeBytes = rowBytes * image.height;
    Bytes part(20 + planeBytes * image.depth);
    put16(part, 4, image.width);
    put16(part, 6, image.height);
    put16(part, 8, image.depth);
    put32(part, 10, 1);
    // One bit is set for each plane present, so a depth of 2 gives 3.
    part[14] = uint8_t((1u << image.depth) - 1);
    for (size_t y = 0; y < image.height; ++y) {
        for (size_t x = 0; x < image.width; ++x) {
            const uint8_t index = image.indices[y * image.width + x];
            // Bit k of the index goes to plane k, and the planes lie one after the other. The
            // leftmost pixel is the highest bit: x = 10 sets 0x20 in the second byte of its row.
            for (size_t k = 0; k < image.depth; ++k) {
                if ((index >> k) & 1)
                    part[20 + k * planeBytes + y * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return part;
}

Bytes colourIconForm(const ColourImageSpec& image) {
    Bytes face{uint8_t(image.width - 1), uint8_t(image.height - 1), image.faceFlags, 0x11, 0, 0};
    put16(face, 4, uint16_t(image.palette.size() * 3 - 1));

    // Pixels packed at `depth` bits each, most significant bit first.
    Bytes pixels;
    uint32_t acc = 0;
    unsigned bits = 0;
    // The bits run on across rows without padding. At depth 3 the indices 5, 2, 7 make 101 010
    // 111: the first eight bits give 0xAB, and the bit left over is moved to the top of a last
    // byte, 0x80. Older bits still in acc do no harm, as the cast to a byte drops them.
    for (uint8_t v : image.indices) {
        acc = (acc << image.depth) | (v & ((1u << image.depth) - 1));
        bits += image.depth;
        while (bits >= 8) {
            pixels.push_back(uint8_t(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits > 0)
        pixels.push_back(uint8_t(acc << (8 - bits)));
    Bytes palette;
    for (const auto& c : image.palette)
        palette.insert(palette.end(), c.begin(), c.end());

    Bytes imag(10);
    imag[0] = image.transparent;
    imag[1] = uint8_t(image.palette.size() - 1);
    imag[2] = image.imagFlags;
    imag[3] = 0;
    imag[4] = 0;
    imag[5] = image.depth;
    // Sizes are stored less one, so 65536 bytes still fit in 16 bits; an image therefore needs at
    // least one pixel.
    put16(imag, 6, uint16_t(pixels.size() - 1));
    put16(imag, 8, uint16_t(palette.empty() ? 0 : palette.size() - 1));
    imag.insert(imag.end(), pixels.begin(), pixels.end());
    imag.insert(imag.end(), palette.begin(), palette.end());

    Bytes body{'I', 'C', 'O', 'N'};
    appendChunk(body, "FACE", face);
    appendChunk(body, "IMAG", imag);
    Bytes form{'F', 'O', 'R', 'M'};
    // The form's size covers "ICON" and the chunks, not the eight bytes of "FORM" and the size
    // itself.
    append32(form, uint32_t(body.size()));
    form.insert(form.end(), body.begin(), body.end());
    return form;
}

Bytes buildIcon(const IconSpec& spec) {
    Bytes icon(78);
    put16(icon, 0, 0xE310);
    put16(icon, 2, 1);
    if (spec.normal) {
        put16(icon, 12, spec.normal->width);
        put16(icon, 14, spec.normal->height);
    }
    put16(icon, 16, 5);
    put16(icon, 18, 3);
    put16(icon, 20, 1);
    put32(icon, 22, spec.normal ? 0x00210000 : 0);
    put32(icon, 26, spec.selected ? 0x00220000 : 0);
    icon[48] = spec.type;
    put32(icon, 50, spec.defaultTool ? 100 : 0);
    put32(icon, 54, spec.toolTypes ? 1 : 0);
    put32(icon, 58, uint32_t(spec.currentX));
    put32(icon, 62, uint32_t(spec.currentY));
    put32(icon, 66, spec.drawerData ? 0x00230000 : 0);
    put32(icon, 70, spec.toolWindow ? 0x00240000 : 0);
    put32(icon, 74, spec.stackSize);
    if (spec.drawerData) {
        Bytes drawer(56);
        for (size_t i = 0; i < 4; ++i)
            put16(drawer, i * 2, uint16_t(spec.drawerWindow[i]));
        drawer[8] = 0xFF;
        drawer[9] = 0xFF;
        icon.insert(icon.end(), drawer.begin(), drawer.end());
    }
    for (const auto* image : {&spec.normal, &spec.selected}) {
        if (*image) {
            Bytes part = planarImagePart(**image);
            icon.insert(icon.end(), part.begin(), part.end());
        }
    }
    if (spec.defaultTool)
        appendString(icon, *spec.defaultTool);
    if (spec.toolTypes) {
        // The number stands for a table of four-byte pointers with a closing null: two tool types
        // give 4 * 3 = 12.
        append32(icon, uint32_t(4 * (spec.toolTypes->size() + 1)));
        for (const auto& t : *spec.toolTypes)
            appendString(icon, t);
    }
    if (spec.toolWindow)
        appendString(icon, *spec.toolWindow);
    if (spec.colour) {
        Bytes form = colourIconForm(*spec.colour);
        icon.insert(icon.end(), form.begin(), form.end());
    }
    return icon;
}

} // namespace OrvaneTesting
