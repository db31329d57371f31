#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

using DiskKit::Bytes;

// A classic planar icon image: one colour index per pixel, rows top to bottom.
struct PlanarImageSpec {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 2;
    std::vector<uint8_t> indices;
};

// A colour image (FACE + IMAG) stored without compression.
struct ColourImageSpec {
    uint8_t width = 0;
    uint8_t height = 0;
    uint8_t faceFlags = 0; // bit 0: borderless
    uint8_t depth = 8;
    uint8_t imagFlags = 2; // bit 0: transparent index valid, bit 1: palette follows
    uint8_t transparent = 0;
    std::vector<uint8_t> indices;
    std::vector<std::array<uint8_t, 3>> palette;
};

// Everything a ".info" file can hold, in the classic DiskObject order.
struct IconSpec {
    uint8_t type = 3;
    bool drawerData = false;
    std::array<int16_t, 4> drawerWindow{10, 20, 300, 200};
    std::optional<PlanarImageSpec> normal;
    std::optional<PlanarImageSpec> selected;
    std::optional<std::string> defaultTool;            // Latin-1 bytes as given
    std::optional<std::vector<std::string>> toolTypes; // Latin-1 bytes as given
    std::optional<std::string> toolWindow;
    int32_t currentX = 0x80000000;
    int32_t currentY = 0x80000000;
    uint32_t stackSize = 4096;
    std::optional<ColourImageSpec> colour;
};

Bytes buildIcon(const IconSpec& spec);
Bytes planarImagePart(const PlanarImageSpec& image);
Bytes colourIconForm(const ColourImageSpec& image);

} // namespace OrvaneTesting
