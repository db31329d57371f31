/*
 * Strips whitespace from both ends of UTF-8 text by whole scalars, so multi-byte spaces count as
 * well as ASCII ones. trimmed steps through the text with decodeAt, which yields a scalar and its
 * byte length, and asks inSet whether to drop it.
 */
#include "buildkit/model/TextTrim.hpp"

#include <cstdint>

namespace BuildKit {

namespace {

bool isSpace(uint32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isNewline(uint32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool inSet(uint32_t c, TrimSet set) {
    return isSpace(c) || (set == TrimSet::spacesAndNewlines && isNewline(c));
}

// Decodes the scalar starting at `i`; invalid bytes decode as themselves (never trimmed).
uint32_t decodeAt(std::string_view s, size_t i, size_t& length) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off at the end of the text is not read past
    // it; bits relies on cont having passed.
    auto cont = [&](size_t k) {
        return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto bits = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b < 0x80) {
        length = 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0 && cont(1)) {
        length = 2;
        return (static_cast<uint32_t>(b & 0x1F) << 6) | bits(1);
    }
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        length = 3;
        return (static_cast<uint32_t>(b & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    }
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        length = 4;
        return (static_cast<uint32_t>(b & 0x07) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
    }
    // The value lies in neither set, so a lone byte 0xA0 stops the trim, while the pair C2 A0
    // decodes to 0xA0 and is dropped.
    length = 1;
    return 0xFFFFFFFF;
}

} // namespace

std::string trimmed(std::string_view text, TrimSet set) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t length = 0;
        if (!inSet(decodeAt(text, begin, length), set))
            break;
        begin += length;
    }
    // Scan forward, remembering where the last character outside the set ends.
    size_t end = begin;
    // For " a b " begin is 1, "a" moves end to 2 and "b" to 4, giving "a b"; for blank text end
    // stays at begin.
    for (size_t i = begin; i < text.size();) {
        size_t length = 0;
        const uint32_t c = decodeAt(text, i, length);
        i += length;
        if (!inSet(c, set))
            end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace BuildKit
