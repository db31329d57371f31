#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit {

// Writes Amiga ".info" icons from pictures drawn in memory, without a template: the classic icon
// structure with one planar image (tool or disk), optionally followed by the colour icon form
// that later AmigaOS versions prefer. Pure computation; the callers keep to the stated limits
// (width and height 1 to 256 for a colour icon, depth 0 to 8, palettes of 1 to 256 colours).
struct ClassicIconEncoder {
    using Rgb = std::array<uint8_t, 3>;
    using Palette = std::vector<Rgb>;

    // One colour index per pixel, row-major; drawing outside the picture is skipped.
    struct Canvas {
        int64_t width = 0;
        int64_t height = 0;
        std::vector<uint8_t> pixels;

        void plot(int64_t x, int64_t y, uint8_t colour) {
            if (x >= 0 && y >= 0 && x < width && y < height)
                pixels[static_cast<size_t>(y * width + x)] = colour;
        }
        void hLine(int64_t x0, int64_t x1, int64_t y, uint8_t colour) {
            for (int64_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
                plot(x, y, colour);
        }
        void vLine(int64_t x, int64_t y0, int64_t y1, uint8_t colour) {
            for (int64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
                plot(x, y, colour);
        }
        void fillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
            for (int64_t y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
                hLine(x0, x1, y, colour);
        }
        void rect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t colour) {
            hLine(x0, x1, y0, colour);
            hLine(x0, x1, y1, colour);
            vLine(x0, y0, y1, colour);
            vLine(x1, y0, y1, colour);
        }
        uint8_t at(int64_t x, int64_t y) const {
            if (x < 0 || y < 0 || x >= width || y >= height)
                return 0;
            return pixels[static_cast<size_t>(y * width + x)];
        }
    };

    // A planar picture of `depth` bit planes (Workbench colours).
    struct Bitmap : Canvas {
        int64_t depth = 0;
        Bitmap(int64_t w, int64_t h, int64_t d)
            : Canvas{w, h, std::vector<uint8_t>(size_t(w * h), 0)}, depth(d) {}
    };

    // A colour picture; index 0 is transparent.
    struct Chunky : Canvas {
        Chunky(int64_t w, int64_t h) : Canvas{w, h, std::vector<uint8_t>(size_t(w * h), 0)} {}
    };

    struct Decoded {
        int64_t width = 0;
        int64_t height = 0;
        int64_t colours = 0; // distinct red, green, blue triples
        bool operator==(const Decoded&) const = default;
    };

    static DiskKit::Bytes encodeTool(const Bitmap& bitmap, int64_t stackSize);
    static DiskKit::Bytes encodeDisk(const Bitmap& bitmap);
    // `type` 1 (disk, with drawer window data) or 3 (tool).
    static DiskKit::Bytes encode(const Bitmap& bitmap, uint8_t type, int64_t stackSize);
    static DiskKit::Bytes appendColorIcon(DiskKit::Bytes icon, const Chunky& normal,
                                          const Palette& normalPalette, const Chunky& selected,
                                          const Palette& selectedPalette);

    static DiskKit::Bytes rleCompress(const std::vector<uint8_t>& values, int64_t depth);
    // Stops early (fewer values) when the stream ends before `count` values.
    static std::vector<uint8_t> rleDecompress(DiskKit::ByteView data, int64_t depth, int64_t count);
    static DiskKit::Bytes imagChunk(const Chunky& picture, const Palette& palette);

    // The package manager's built-in icon and its colours.
    static const Palette& glowPalette();
    static const Palette& glowPaletteSelected();
    static Chunky glowParcelArt();
    static Chunky glowParcelSelected();
    static DiskKit::Bytes bundraToolIcon();
    static DiskKit::Bytes bundraGlowIcon();

    // PNG of what the disk kit's icon decoder makes of `info` (nothing when it does not decode),
    // and of a colour picture through a palette (index 0 as a grey backdrop); scale at least 1.
    static std::optional<DiskKit::Bytes> previewPNG(DiskKit::ByteView info, int64_t scale);
    static std::optional<DiskKit::Bytes> previewChunkyPNG(const Chunky& picture, const Palette& palette,
                                                          int64_t scale);
    // Decodes `info` again: its size and number of colours, or nothing.
    static std::optional<Decoded> verifyDecodes(DiskKit::ByteView info);
};

} // namespace BuildKit
