/*
 * Checks the text's form by hand, then lets from_chars convert it and detect overflow.
 */
#include "Orvane/core/run/SignedDecimal.hpp"

#include <charconv>

namespace Orvane {

std::optional<int64_t> parseSignedDecimal(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const size_t digitsAt = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (digitsAt == text.size())
        return std::nullopt;
    // Runs before the "+" is cut off, so "+-5" is refused instead of being read as -5.
    for (size_t i = digitsAt; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
    // from_chars takes no '+'; a '-' stays so that the most negative value still fits.
    const std::string_view number = text[0] == '+' ? text.substr(1) : text;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // "9223372036854775808" is one past the maximum and gives nothing.
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

} // namespace Orvane
