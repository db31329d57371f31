/*
 * Scans raw bytes for version markers and returns the first dotted number that follows one.
 */
#include "buildkit/inspect/AmigaVersionString.hpp"

#include <algorithm>
#include <cstring>

#include "buildkit/inspect/TextPattern.hpp"
#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit::AmigaVersionString {

std::optional<std::string> version(DiskKit::ByteView data) {
    static constexpr char marker[] = "$VER:";
    static constexpr size_t markerSize = sizeof(marker) - 1;
    static constexpr size_t maxText = 200;
    static const TextPattern pattern("\\b\\d+(\\.\\d+)+\\b");
    if (data.size() <= markerSize)
        return std::nullopt;
    const auto* begin = data.data();
    const auto* end = data.data() + data.size();
    // Only the bytes after a marker are decoded, never the whole file.
    for (const auto* at = begin; (at = std::search(at, end, marker, marker + markerSize)) != end; ++at) {
        const auto* textStart = at + markerSize;
        // The limit stops at the end of the data when fewer than 200 bytes follow the marker.
        const auto* limit = textStart + std::min<size_t>(maxText, size_t(end - textStart));
        const auto* textEnd = std::find_if(textStart, limit, [](uint8_t b) { return b == 0 || b == 10; });
        // The first match wins: "40.10 (12.3.94)" gives "40.10", not the date.
        if (const auto found = pattern.firstMatch(decodeUtf8Replacing(DiskKit::ByteView(textStart, textEnd))))
            return found;
    }
    return std::nullopt;
}

} // namespace BuildKit::AmigaVersionString
