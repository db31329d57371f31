#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// A picture in netpbm's binary forms: P6 (depth 3, RGB) or P7 (PAM, depth from its header, e.g.
// 4 for RGB_ALPHA), maxval 255; samples row by row from the top.
struct NetpbmPicture {
    size_t width = 0;
    size_t height = 0;
    size_t depth = 0;
    Bytes samples;
};

// Parses P6 or P7 output of the netpbm tools; anything else fails the calling test and gives an
// empty picture.
NetpbmPicture readNetpbm(const std::string& data);

// A P6 picture whose pixel (x, y) is colour(x, y).
std::string ppmOf(size_t width, size_t height,
                  const std::function<std::array<uint8_t, 3>(size_t x, size_t y)>& colour);

// A PNG file as netpbm's pngtopam reads it, with its alpha channel (depth 4).
NetpbmPicture readPngThroughNetpbm(const std::filesystem::path& png);

} // namespace OrvaneTesting
