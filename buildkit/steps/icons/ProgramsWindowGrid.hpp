#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace BuildKit {

struct BuildSettings;

// The fixed grid the Programs drawer's icons are laid out on: five columns, rows 60 pixels
// apart, a position belonging to a cell when it lies within 8 pixels of it on both axes.
namespace ProgramsWindowGrid {

struct GridSlot {
    int64_t col = 0;
    int64_t row = 0;
    auto operator<=>(const GridSlot&) const = default;
};

inline constexpr std::array<int32_t, 5> gridColumnX{13, 102, 189, 276, 363};
int64_t rowY(int64_t row);

// The cell a position lies on, or nothing.
std::optional<GridSlot> gridSlot(int32_t x, int32_t y);

// The comparison key of an icon name (without ".info"): lower-cased letters and digits only.
std::string iconKey(std::string_view name);

// The keys of the icons the icon-position table places directly in "Programs" (decoded text).
std::set<std::string> curatedKeys(std::string_view tableText);

// Moves the cursor past occupied cells, row by row, and returns the cell it stops on.
GridSlot nextFreeSlot(GridSlot& cursor, const std::set<GridSlot>& occupied);

struct ScreenSize {
    int64_t width = 640;
    int64_t height = 256;
};
// The settings' screen, completed from the mode's own size; 640 x 256 without a mode.
ScreenSize screenSize(const BuildSettings& settings);

struct WindowSize {
    int16_t width = 0;
    int16_t height = 0;
    int64_t columns = 0;
    int64_t rows = 0;
};
// The window that shows every occupied cell with its label (the icon name without ".info"),
// limited to the screen right of and below its origin; nothing for an empty grid. The size is
// kept within the window fields' 16 bits.
std::optional<WindowSize> windowSize(const std::map<GridSlot, std::string>& labels, int64_t left, int64_t top,
                                     ScreenSize screen);

} // namespace ProgramsWindowGrid

} // namespace BuildKit
