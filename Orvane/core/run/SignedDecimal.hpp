#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Orvane {

// A whole number written as an optional "+" or "-" followed by ASCII digits only (no blanks, no
// other digits), within the signed 64-bit range.
std::optional<int64_t> parseSignedDecimal(std::string_view text);

} // namespace Orvane
