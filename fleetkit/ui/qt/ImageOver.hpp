#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

namespace FleetKit {

// A QImage over pixels that something shared owns (a frame, a screenshot, an icon), without a
// copy: `owner` is kept alive for as long as the image (or any copy of it) lives. Four bytes a
// pixel, red, green, blue and alpha (or an unused fourth byte when `opaque`), rows from the top.
// A null image when the sizes are not above 0.
QImage imageOver(std::shared_ptr<const void> owner, const uint8_t* rgba, int64_t width, int64_t height,
                 bool opaque);

} // namespace FleetKit
