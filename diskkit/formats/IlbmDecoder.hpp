#pragma once

#include <cstdint>
#include <optional>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/PreviewBitmap.hpp"

namespace DiskKit {

// Decodes an IFF ILBM picture (palette, Extra-Half-Brite, Hold-And-Modify; raw or ByteRun1
// rows; interleaved mask plane). Never reads outside the data, and allocates only for a picture
// its BODY can fill: one whose body ends before its last row is refused.
struct ILBMDecoder {
    // Pictures above this many pixels (4096 x 3072, 48 MiB decoded) are not decoded: a damaged
    // header can ask for 65535 x 65535, and a body of 130 KB can fill 8192 x 8192. A preview
    // keeps the decoded picture and a copy for the screen, under 100 MB together.
    static constexpr uint64_t maxPixels = 12ull * 1024 * 1024;

    static std::optional<PreviewBitmap> decode(ByteView data);
};

} // namespace DiskKit
