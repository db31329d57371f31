#include "diskkit/formats/TextEncoding.hpp"

#include <climits>

#include <unicode/utf8.h>

#include "diskkit/device/AmigaText.hpp"

namespace VadozIrezEve {

bool isValidUtf8(ByteView bytes) {
    if (bytes.size() > size_t(INT32_MAX))
        return false;
    int32_t i = 0;
    const int32_t n = int32_t(bytes.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(bytes.data(), i, n, c);
        if (c < 0)
            return false;
    }
    return true;
}

DecodedText decodeUtf8OrLatin1(ByteView bytes) {
    if (isValidUtf8(bytes))
        return {std::string(bytes.begin(), bytes.end()), TextEncoding::utf8};
    return {latin1ToUtf8(bytes), TextEncoding::latin1};
}

bool fitsLatin1(std::string_view utf8) {
    int32_t i = 0;
    const int32_t n = int32_t(utf8.size());
    const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || c > 0xFF)
            return false;
    }
    return true;
}

} // namespace VadozIrezEve
