/*
 * Formats the start of a byte block as fixed-width dump lines, with a closing note on how much was
 * left out.
 */
#include "glintra/content/HexDump.hpp"

#include <algorithm>
#include <cstdio>

#include "diskkit/formats/ByteCountText.hpp"

namespace Glintra {

namespace {

constexpr size_t bytesPerLine = 16;
// Sixteen bytes at three characters each, plus the extra space after the eighth: 48 + 1.
constexpr size_t hexColumnWidth = 49;

} // namespace

std::string hexDump(DiskKit::ByteView data, size_t limit) {
    const size_t shown = std::min(limit, data.size());
    std::string out;
    // A full line takes 8 + 2 + 49 + 1 + 16 + 1 = 77 characters; the 32 leave room for the closing
    // note.
    out.reserve((shown + bytesPerLine - 1) / bytesPerLine * 77 + 32);
    // Room for the widest offset a size_t gives, its two spaces and the terminator.
    char field[2 * sizeof(size_t) + 3];
    for (size_t offset = 0; offset < shown; offset += bytesPerLine) {
        const size_t count = std::min(bytesPerLine, shown - offset);
        std::snprintf(field, sizeof field, "%08zX  ", offset);
        out += field;
        const size_t hexStart = out.size();
        for (size_t i = 0; i < count; ++i) {
            std::snprintf(field, sizeof field, "%02X ", data[offset + i]);
            out += field;
            if (i == 7)
                out += ' ';
        }
        // Keeps the text column aligned on a short last line: 5 bytes fill 15 characters, so 34
        // spaces follow.
        out.append(hexColumnWidth - (out.size() - hexStart), ' ');
        out += ' ';
        for (size_t i = 0; i < count; ++i) {
            const uint8_t b = data[offset + i];
            out += b >= 0x20 && b <= 0x7E ? char(b) : '.';
        }
        out += '\n';
    }
    if (data.size() > shown)
        out += "\n\u2026 " + DiskKit::byteCountText(int64_t(data.size() - shown)) + " more\n";
    return out;
}

} // namespace Glintra
