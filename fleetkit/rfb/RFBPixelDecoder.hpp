#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace FleetKit {

// A server's pixel format as ServerInit gives it.
struct RFBPixelFormat {
    int bpp = 32;
    bool bigEndian = false;
    bool trueColor = true;
    int redMax = 255, greenMax = 255, blueMax = 255;
    uint8_t redShift = 16, greenShift = 8, blueShift = 0;
};

// Turns pixels of a server's format into red, green, blue, 255. Multi-byte pixels are read in the
// byte order the big-endian flag gives (for 16 bits as for 32: a little-endian server's F800 comes
// as 00 F8); each component is scaled from 0...max to 0...255; without true colour the low byte
// indexes the palette.
class RFBPixelDecoder {
public:
    explicit RFBPixelDecoder(const RFBPixelFormat& format = {});

    const RFBPixelFormat& format() const { return format_; }
    void setPaletteEntry(size_t index, uint8_t red, uint8_t green, uint8_t blue);
    void decode(const uint8_t* in, uint8_t* out, size_t count) const;

private:
    RFBPixelFormat format_;
    std::vector<uint8_t> red_, green_, blue_;
    std::array<uint8_t, 768> palette_{};
};

} // namespace FleetKit
