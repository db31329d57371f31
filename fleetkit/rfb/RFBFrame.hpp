#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace FleetKit {

// One decoded framebuffer: width × height pixels of red, green, blue and 255, rows from the top.
// Handed out as a shared, immutable value, so that a frame travels to the windows uncopied.
struct RFBFrame {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> rgba;
};

using SharedFrame = std::shared_ptr<const RFBFrame>;

} // namespace FleetKit
