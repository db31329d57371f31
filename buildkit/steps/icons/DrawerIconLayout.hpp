#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::DrawerIconLayout {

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
std::optional<WindowRect> drawerWindowRect(DiskKit::ByteView info);

// The Workbench drawers whose stock icons the OS staging records and the layout tidies, in order.
inline const std::array<const char*, 2> stockDrawers{"Prefs", "Tools"};

// One icon file of a drawer: its name as listed (".info" included), its position when it has one,
// and whether the staged system brought it (stock) or the icon table places it (curated).
struct Icon {
    std::string name;
    std::optional<int32_t> x;
    std::optional<int32_t> y;
    bool stock = false;
    bool curated = false;
};

// A planned position; wider than an icon's fields, so a slot far down is seen as not storable
// instead of wrapping round.
struct Point {
    int64_t x = 0;
    int64_t y = 0;
    bool operator==(const Point&) const = default;
};

struct Plan {
    // Icon name to its new place, only for icons that must move.
    std::map<std::string, Point> placements;
    // The stock block's columns, ascending.
    std::vector<int32_t> columns;
    int64_t rowPitch = 0;
    // The lowest grid row used.
    int64_t bottomY = 0;
};

// The layout of one drawer: stock icons with a position anchor the grid (curated ones first, then
// top to bottom, left to right; one within 39 across and 29 down of an earlier anchor is none),
// the anchors' x and y clusters give its columns and rows, and every other icon takes the next
// slot, by lower-cased name, row by row below the lowest stock row (one median row pitch apart,
// 61 with a single row). An icon already on its slot is not moved. Nothing without anchors.
std::optional<Plan> plan(const std::vector<Icon>& icons);

// The values sorted and grouped (a value at most 30 above the previous one joins its group); each
// group's most frequent value, the smallest on a tie, in ascending order.
std::vector<int32_t> clusterModes(std::vector<int32_t> values);

} // namespace BuildKit::DrawerIconLayout
