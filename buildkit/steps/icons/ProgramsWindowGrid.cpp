/*
 * Maps pixel positions to cells of a fixed icon grid and works out how large a window must be to
 * show the occupied ones. A position becomes a slot, a cursor walks row by row past taken slots,
 * and slots with their labels give the window size, capped by the screen size derived from the
 * settings. Names from the icon table are reduced to normalised keys for comparison. Nothing is
 * kept between calls: the cursor and the occupied set belong to the caller.
 */
#include "buildkit/steps/icons/ProgramsWindowGrid.hpp"

#include <algorithm>
#include <cstdlib>

#include <unicode/utf8.h>

#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/model/ScreenModes.hpp"
#include "buildkit/packages/IconCSV.hpp"

namespace BuildKit::ProgramsWindowGrid {

namespace {

constexpr int64_t cellTolerance = 8;
constexpr int64_t rowPitch = 60;
constexpr int64_t minimumLabelWidth = 57;
constexpr int64_t pixelsPerLabelCharacter = 8;

// Counts code points, not bytes, so a two-byte "é" widens a label by one character. U8_NEXT also
// steps over malformed bytes, so the loop always ends.
int64_t characterCount(std::string_view utf8) {
    int64_t count = 0;
    for (int32_t at = 0; at < static_cast<int32_t>(utf8.size());) {
        UChar32 c;
        U8_NEXT(utf8.data(), at, static_cast<int32_t>(utf8.size()), c);
        ++count;
    }
    return count;
}

int16_t clamp16(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, 0, INT16_MAX));
}

bool endsWithInfo(std::string_view name) {
    if (name.size() < 5)
        return false;
    std::string tail(name.substr(name.size() - 5));
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".info";
}

} // namespace

int64_t rowY(int64_t row) {
    return 4 + rowPitch * row;
}

std::optional<GridSlot> gridSlot(int32_t x, int32_t y) {
    if (x < 0 || y < 0)
        return std::nullopt;
    int64_t column = 0;
    for (int64_t c = 1; c < int64_t(gridColumnX.size()); ++c)
        if (std::llabs(int64_t(x) - gridColumnX[c]) < std::llabs(int64_t(x) - gridColumnX[column]))
            column = c;
    if (std::llabs(int64_t(x) - gridColumnX[column]) > cellTolerance)
        return std::nullopt;
    // Adding 26 picks the nearest row: y = 33 gives 59 / 60 = 0, y = 34 gives 1. The tolerance
    // then rejects both, as they lie 29 and 30 pixels from their rows.
    const int64_t row = (int64_t(y) + 26) / rowPitch;
    if (std::llabs(int64_t(y) - rowY(row)) > cellTolerance)
        return std::nullopt;
    return GridSlot{column, row};
}

std::string iconKey(std::string_view name) {
    return IconCSV::headerKey(name);
}

std::set<std::string> curatedKeys(std::string_view tableText) {
    std::set<std::string> keys;
    for (const IconCSV::Row& row : IconCSV::parse(tableText)) {
        std::string file = row["file"];
        if (file.empty())
            continue;
        if (const size_t colon = file.find(':'); colon != std::string::npos)
            file.erase(0, colon + 1);
        std::replace(file.begin(), file.end(), '\\', '/');
        // The copy serves only the prefix test. Lower-casing byte by byte keeps the length, so the
        // 9 characters of "programs/" can be cut from the original.
        std::string lower = file;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!lower.starts_with("programs/"))
            continue;
        file.erase(0, 9);
        if (file.find('/') != std::string::npos)
            continue;
        // Must happen before the key is formed, which would drop the dot but keep the letters
        // "info".
        if (endsWithInfo(file))
            file.resize(file.size() - 5);
        if (std::string key = iconKey(file); !key.empty())
            keys.insert(std::move(key));
    }
    return keys;
}

// The cursor stays on the returned cell, so the caller must add that cell to the occupied set
// before asking again or it gets the same one. The column must start within 0 to 4, because the
// wrap tests for equality.
GridSlot nextFreeSlot(GridSlot& cursor, const std::set<GridSlot>& occupied) {
    while (occupied.contains(cursor)) {
        if (++cursor.col == int64_t(gridColumnX.size())) {
            cursor.col = 0;
            ++cursor.row;
        }
    }
    return cursor;
}

ScreenSize screenSize(const BuildSettings& settings) {
    if (settings.screenModeIDHex.empty())
        return {};
    const auto mode = ScreenModeConfig::resolution(settings.screenModeIDHex);
    ScreenSize screen;
    screen.width = settings.screenWidth >= 1 ? settings.screenWidth : mode ? mode->first : 640;
    screen.height = settings.screenHeight >= 1 ? settings.screenHeight : mode ? mode->second : 256;
    return screen;
}

std::optional<WindowSize> windowSize(const std::map<GridSlot, std::string>& labels, int64_t left, int64_t top,
                                     ScreenSize screen) {
    if (labels.empty())
        return std::nullopt;
    int64_t lastColumn = 0, lastRow = 0, rightEdge = 0;
    for (const auto& [slot, label] : labels) {
        lastColumn = std::max(lastColumn, slot.col);
        lastRow = std::max(lastRow, slot.row);
        const int64_t labelWidth =
            std::max(minimumLabelWidth, pixelsPerLabelCharacter * characterCount(label));
        // The maximum runs over all labels, since a long one in an earlier column can reach
        // furthest. Ten characters in column 4 give 363 + 28 + 40 + 1 = 432, so a wanted width of
        // 462.
        rightEdge = std::max(rightEdge, gridColumnX[size_t(slot.col)] + 28 + labelWidth / 2 + 1);
    }
    WindowSize size;
    size.columns = lastColumn + 1;
    size.rows = lastRow + 1;
    size.width = clamp16(std::min(rightEdge + 30, std::max<int64_t>(640, screen.width - left)));
    size.height =
        clamp16(std::min(size.rows * rowPitch + 34, std::max<int64_t>(256, screen.height - top - 12)));
    return size;
}

} // namespace BuildKit::ProgramsWindowGrid
