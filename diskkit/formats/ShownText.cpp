#include "diskkit/formats/ShownText.hpp"

#include <cstdio>

namespace DiskKit {

namespace {

std::string escapedText(std::string_view text, bool oneLine) {
    std::string shown;
    shown.reserve(text.size());
    char escaped[8];
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' && oneLine) {
            shown += "\\n";
        } else if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", unsigned(byte));
            shown += escaped;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x",
                          unsigned(static_cast<unsigned char>(text[i + 1])));
            shown += escaped;
            ++i;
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
