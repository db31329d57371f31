/*
 * Finds a version number in raw bytes, such as those of a library, by looking for a marker text
 * with a digit right after it. libraryVersion passes its text marker on as bytes to versionNumber,
 * which reads the major and minor parts with digitRunValue.
 */
#include "buildkit/steps/graphics/P96InstallStep.hpp"

#include <algorithm>
#include <limits>

namespace BuildKit {

namespace {

bool isDigitByte(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// The value of the digit run at `at`, and where it ends; a run past 64 bits stays at the largest
// value (a version that large is newer than anything).
std::pair<int64_t, size_t> digitRunValue(std::span<const uint8_t> buffer, size_t at) {
    constexpr int64_t largest = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; at < buffer.size() && isDigitByte(buffer[at]); ++at) {
        const int64_t digit = buffer[at] - '0';
        // Tested before multiplying, as signed overflow is undefined. With value
        // 922337203685477580 the digit 7 still fits exactly, while 8 gives the largest value,
        // which further digits cannot change.
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    return {value, at};
}

} // namespace

std::optional<P96InstallStep::Version> P96InstallStep::versionNumber(std::span<const uint8_t> marker,
                                                                     std::span<const uint8_t> buffer) {
    const size_t n = buffer.size(), m = marker.size();
    if (m == 0 || n <= m)
        return std::nullopt;
    // The bound leaves one byte after the marker, so the digit test stays inside the buffer. A
    // marker without a digit after it does not end the search.
    for (size_t i = 0; i + m < n; ++i) {
        if (!isDigitByte(buffer[i + m]) ||
            !std::equal(marker.begin(), marker.end(), buffer.begin() + long(i)))
            continue;
        const auto [major, end] = digitRunValue(buffer, i + m);
        // The minor part stays 0 without a dot or without digits after it: "40" and "40.x" both
        // give 40 and 0, "40.12" gives 40 and 12.
        int64_t minor = 0;
        if (end < n && buffer[end] == '.')
            minor = digitRunValue(buffer, end + 1).first;
        return Version{major, minor};
    }
    return std::nullopt;
}

std::optional<P96InstallStep::Version> P96InstallStep::libraryVersion(std::span<const uint8_t> bytes,
                                                                      const std::string& marker) {
    if (marker.empty())
        return std::nullopt;
    return versionNumber(std::span(reinterpret_cast<const uint8_t*>(marker.data()), marker.size()), bytes);
}

} // namespace BuildKit
