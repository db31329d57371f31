#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// A decoded picture for previews: 4 bytes per pixel (red, green, blue, alpha), rows top to
// bottom, pixels left to right.
struct PreviewBitmap {
    int64_t width = 0;
    int64_t height = 0;
    Bytes rgba;

    bool operator==(const PreviewBitmap&) const = default;
};

} // namespace DiskKit
