#pragma once

#include <optional>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/PreviewBitmap.hpp"

namespace DiskKit {

// Turns a ".info" file into a picture: its colour image (FORM ICON) when one decodes, else its
// classic planar normal image. Never reads outside the data.
struct IconImageDecoder {
    static std::optional<PreviewBitmap> decode(ByteView data);
};

// Offset of the colour-icon "FORM ... ICON" header at or after `from`, if any.
std::optional<size_t> findColourIconForm(ByteView data, size_t from);

} // namespace DiskKit
