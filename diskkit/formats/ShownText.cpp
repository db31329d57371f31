#include "diskkit/formats/ShownText.hpp"

#include <cstdio>
#include <optional>

namespace DiskKit {

namespace {

struct EncodedCharacter {
    unsigned codePoint;
    size_t length;
};

// The C1 control or Unicode format character (invisible, or one that moves or reorders what
// follows: soft hyphen, zero-width and bidirectional marks, line and paragraph separators, the
// byte order mark) whose UTF-8 encoding starts at `at`, if any.
std::optional<EncodedCharacter> formatCharacterAt(std::string_view text, size_t at) {
    const auto byteAt = [&](size_t offset) -> unsigned {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
    };
    const unsigned first = byteAt(0);
    if (first == 0xC2 || first == 0xD8) {
        const unsigned second = byteAt(1);
        if (second < 0x80 || second > 0xBF)
            return std::nullopt;
        const unsigned codePoint = ((first & 0x1F) << 6) | (second & 0x3F);
        if (codePoint <= 0x9F || codePoint == 0xAD || codePoint == 0x61C)
            return EncodedCharacter{codePoint, 2};
        return std::nullopt;
    }
    if (first != 0xE1 && first != 0xE2 && first != 0xEF)
        return std::nullopt;
    const unsigned second = byteAt(1), third = byteAt(2);
    if (second < 0x80 || second > 0xBF || third < 0x80 || third > 0xBF)
        return std::nullopt;
    const unsigned codePoint = ((first & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F);
    const bool format = codePoint == 0x180E || (codePoint >= 0x200B && codePoint <= 0x200F) ||
                        (codePoint >= 0x2028 && codePoint <= 0x202E) ||
                        (codePoint >= 0x2060 && codePoint <= 0x206F) || codePoint == 0xFEFF ||
                        (codePoint >= 0xFFF9 && codePoint <= 0xFFFB);
    if (format)
        return EncodedCharacter{codePoint, 3};
    return std::nullopt;
}

std::string escapedText(std::string_view text, bool oneLine) {
    std::string shown;
    shown.reserve(text.size());
    char escaped[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' && oneLine) {
            shown += "\\n";
        } else if (byte == '\t' && oneLine) {
            shown += "\\t";
        } else if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
            shown += escaped;
        } else if (const auto format = formatCharacterAt(text, i)) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", format->codePoint);
            shown += escaped;
            i += format->length - 1;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

} // namespace

std::string shownText(std::string_view text) {
    return escapedText(text, false);
}

std::string shownLine(std::string_view text) {
    return escapedText(text, true);
}

} // namespace DiskKit
