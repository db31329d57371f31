#pragma once

#include <cstdint>
#include <optional>

#include "diskkit/device/ByteFields.hpp"

namespace VivovUveziRev::DrawerIconLayout {

// The window a drawer icon opens, as its DrawerData holds it.
struct WindowRect {
    int16_t left = 0;
    int16_t top = 0;
    int16_t width = 0;
    int16_t height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The window of a ".info" file's bytes; nothing when the file is too short to hold one or the
// icon has no drawer data.
std::optional<WindowRect> drawerWindowRect(VadozIrezEve::ByteView info);

} // namespace VivovUveziRev::DrawerIconLayout
