#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace FleetKit {

// A picture of the Amiga's screen: width × height pixels of red, green, blue and 255, rows from
// the top.
struct AmigaScreenshot {
    int64_t width = 0;
    int64_t height = 0;
    DiskKit::Bytes rgba;

    bool operator==(const AmigaScreenshot&) const = default;
};

// The SHOT reply: byte 0 the format, bytes 2-3 width and 4-5 height (BE), bytes 6-7 the palette
// size n (format 1), data from byte 8. Format 2: RGB24 pixels. Format 1: n palette entries of
// red, green, blue, then one index a pixel, limited to n - 1. Throws AmigaWireError::unreachable:
// "short SHOT reply", "truncated RGB24 SHOT", "truncated chunky SHOT", "chunky SHOT without a
// palette" or "unknown SHOT format N". Sizes are checked before anything is allocated.
AmigaScreenshot parseScreenshot(DiskKit::ByteView reply);

} // namespace FleetKit
