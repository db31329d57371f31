#include "diskkit/formats/TextEncoding.hpp"

#include <algorithm>
#include <climits>

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "diskkit/device/AmigaText.hpp"

namespace DiskKit {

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

std::string decodeUtf8Replacing(ByteView bytes) {
    const auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string lowercasedText(std::string_view utf8) {
    // Plain ASCII lowers the same way without ICU, and most names are plain ASCII: tree copies and
    // extractions compare every name of a folder this way.
    if (isPlainASCII(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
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

} // namespace DiskKit
