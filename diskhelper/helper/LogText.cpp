/*
 * Escapes text byte by byte for one log line; bytes from 0x80 up pass unchanged, so UTF-8 names
 * stay readable.
 */
#include "diskhelper/helper/LogText.hpp"

namespace OrvaneDiskHelper {

std::string escapedForLog(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Tested unsigned: as a signed char, 0xC3 would be negative and taken for a control
            // character. 0x1B becomes `\x1b`.
            if (byte < 0x20 || byte == 0x7F)
                out += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
            else
                out += c;
        }
    }
    return out;
}

} // namespace OrvaneDiskHelper
