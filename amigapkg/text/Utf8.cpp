/*
 * Decodes UTF-8 strictly, one code point at a time, and gives up at the first ill-formed sequence.
 */
#include "amigapkg/text/Utf8.hpp"

#include <unicode/utf8.h>

namespace AmigaPkg {

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // U8_NEXT works with int32_t offsets, so longer texts are refused before the narrowed length
    // is used.
    if (text.size() > static_cast<size_t>(INT32_MAX))
        return std::nullopt;
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return std::nullopt;
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

} // namespace AmigaPkg
