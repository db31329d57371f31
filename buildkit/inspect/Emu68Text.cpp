/*
 * Splits and trims text by bytes, without decoding it first. Lines and trimmed pieces are views
 * into the caller's text, so that text must outlive them; lowerASCII alone returns a copy.
 */
#include "buildkit/inspect/Emu68Text.hpp"

namespace BuildKit::Emu68Text {

std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // Moves start past the break even when the piece is empty and dropped. For "a\r\n\nb" the cuts
    // at 1 and 3 keep "a" and drop the empty line, leaving start at 4.
    const auto cut = [&](size_t end, size_t breakLength) {
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + breakLength;
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t breakLength = 0;
        // Tested before the lone CR, so that the pair is consumed as one break.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            breakLength = 2;
        else if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C)
            breakLength = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (breakLength) {
            cut(i, breakLength);
            i += breakLength;
        } else {
            ++i;
        }
    }
    // Text after the last break has no break to close it, so it is cut here.
    cut(text.size(), 0);
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    // Bytes outside A to Z stay as they are, so UTF-8 sequences survive and the length is
    // unchanged.
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace BuildKit::Emu68Text
