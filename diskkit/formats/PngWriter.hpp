#pragma once

#include <cstdint>
#include <functional>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/PreviewBitmap.hpp"

namespace DiskKit {

// Fills one row of a picture being encoded: `row` holds width × 4 bytes (red, green, blue,
// alpha, not premultiplied) for row `y`, counted from the top. Rows are asked for in order, and
// `row` still holds what the previous call left there (a repeated row needs no refill).
using PngRowSource = std::function<void(uint32_t y, uint8_t* row)>;

// PNG encoding for every picture the system writes: 8-bit RGBA, not interlaced, zlib's default
// compression. The rows are asked for one at a time, so a scaled or converted picture never needs
// a full copy. Throws std::invalid_argument for a size of 0 or beyond PNG's limits, and
// std::runtime_error when the encoder fails.
Bytes encodePng(uint32_t width, uint32_t height, const PngRowSource& rows);

// The same for a whole bitmap; its rgba must hold exactly width × height × 4 bytes.
Bytes encodePng(const PreviewBitmap& bitmap);

} // namespace DiskKit
