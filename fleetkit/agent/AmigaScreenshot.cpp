#include "fleetkit/agent/AmigaScreenshot.hpp"

#include <algorithm>

#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

using namespace DiskKit;

AmigaScreenshot parseScreenshot(ByteView reply) {
    if (reply.size() < 8)
        throw AmigaWireError::unreachable("short SHOT reply");
    const uint8_t format = reply[0];
    const uint64_t width = readBE16(reply, 2);
    const uint64_t height = readBE16(reply, 4);
    const uint64_t pixels = width * height;
    AmigaScreenshot shot;
    shot.width = int64_t(width);
    shot.height = int64_t(height);
    if (format == 2) {
        if (reply.size() < 8 + 3 * pixels)
            throw AmigaWireError::unreachable("truncated RGB24 SHOT");
        shot.rgba.resize(pixels * 4);
        const uint8_t* in = reply.data() + 8;
        uint8_t* out = shot.rgba.data();
        for (uint64_t i = 0; i < pixels; ++i, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
        return shot;
    }
    if (format == 1) {
        const uint64_t entries = readBE16(reply, 6);
        if (reply.size() < 8 + 3 * entries + pixels)
            throw AmigaWireError::unreachable("truncated chunky SHOT");
        // With no palette there is no colour to show; the agent never sends that for a real screen.
        if (entries == 0)
            throw AmigaWireError::unreachable("chunky SHOT without a palette");
        const uint8_t* palette = reply.data() + 8;
        const uint8_t* in = palette + 3 * entries;
        shot.rgba.resize(pixels * 4);
        uint8_t* out = shot.rgba.data();
        for (uint64_t i = 0; i < pixels; ++i, out += 4) {
            const uint8_t* colour = palette + 3 * std::min<uint64_t>(in[i], entries - 1);
            out[0] = colour[0];
            out[1] = colour[1];
            out[2] = colour[2];
            out[3] = 255;
        }
        return shot;
    }
    throw AmigaWireError::unreachable("unknown SHOT format " + std::to_string(format));
}

} // namespace FleetKit
