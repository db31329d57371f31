#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "diskkit/device/HexDigit.hpp"

namespace BuildKit {

using DiskKit::hexDigitValue;

// A number written in base 16 as the settings carry them: an optional "+" or "-", then one or
// more digits of either case and nothing else. Nothing for any other text, for a value above
// `maximum`, and for a "-" before anything but zero.
constexpr std::optional<uint64_t> parseHexNumber(std::string_view text, uint64_t maximum) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0 || static_cast<uint64_t>(digit) > maximum ||
            value > (maximum - static_cast<uint64_t>(digit)) / 16)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

} // namespace BuildKit
