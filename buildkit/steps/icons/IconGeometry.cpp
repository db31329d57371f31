/*
 * Turns the text values of an icon's type and geometry into typed optional fields and applies them
 * to the icon file in one update. All the texts are parsed before the file is opened for the edit,
 * so one bad value stops the whole change.
 */
#include "buildkit/steps/icons/IconGeometry.hpp"

#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>

#include "buildkit/steps/StepFiles.hpp"
#include "diskkit/formats/IconPatcher.hpp"

namespace BuildKit {

namespace {

// Only an optional sign and decimal digits, nothing else, within the field's range.
template <class T> std::optional<T> parseDecimal(const std::string& text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    if (at == text.size())
        return std::nullopt;
    // Testing after each digit keeps the 64-bit sum from overflowing on long input. The limit is
    // one above the maximum because the sign is applied later: for int16_t, "-32768" passes here
    // and below, while "32768" passes here and fails the final range test.
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t(std::numeric_limits<T>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < int64_t(std::numeric_limits<T>::min()) || value > int64_t(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(value);
}

// Matches "FREEX" or "FREEY" in any letter case, but only for its own axis; "FREEY" given as an x
// value goes on to the number parser and is refused.
bool isFree(const std::string& text, char axis) {
    if (text.size() != 5)
        return false;
    const std::string word = std::string("FREE") + axis;
    for (size_t i = 0; i < 5; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// Sets `field` from a non-empty text; false when the text does not parse.
template <class T> bool take(const std::string& text, std::optional<T>& field) {
    // An empty text is valid and leaves the field unset, unlike a text that fails to parse.
    if (text.empty())
        return true;
    field = parseDecimal<T>(text);
    return field.has_value();
}

} // namespace

bool applyIconGeometry(const std::filesystem::path& infoURL, const std::string& type,
                       const DiskIcons::Geometry& geometry) {
    DiskKit::IconPatcher::UpdateSpec spec;
    bool valid = take(type, spec.type);
    // A free axis is not parsed and its field stays unset, so no position is set on it.
    if (!isFree(geometry.iconX, 'X'))
        valid = take(geometry.iconX, spec.currentX) && valid;
    if (!isFree(geometry.iconY, 'Y'))
        valid = take(geometry.iconY, spec.currentY) && valid;
    valid = take(geometry.drawerX, spec.drawerX) && valid;
    valid = take(geometry.drawerY, spec.drawerY) && valid;
    valid = take(geometry.dWidth, spec.drawerWidth) && valid;
    valid = take(geometry.dHeight, spec.drawerHeight) && valid;
    if (!valid)
        return false;
    try {
        DiskKit::IconPatcher::update(infoURL.string(), spec);
        return true;
    } catch (const DiskKit::ToolingError& error) {
        // No icon this edit can change; a disk that fails to read or write it ends the build.
        StepFiles::rethrowDiskFault(error);
        return false;
    }
}

} // namespace BuildKit
