#include "fleetkit/agent/AgentText.hpp"

#include <charconv>

#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/TextEncoding.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

namespace FleetKit {

Bytes latin1Bytes(std::string_view utf8) {
    const std::string composed = DiskKit::nfc(utf8);
    if (!DiskKit::fitsLatin1(composed))
        throw AmigaWireError::refused("not sent: the text holds characters outside Latin-1, which the Amiga "
                                      "cannot read: " +
                                      std::string(utf8));
    return DiskKit::lossyLatin1Bytes(composed);
}

std::string replyText(ByteView bytes) {
    return DiskKit::decodeUtf8OrLatin1(bytes).text;
}

void forEachLine(std::string_view text, const std::function<void(std::string_view, size_t)>& line) {
    size_t start = 0;
    size_t number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        line(text.substr(start, end - start), ++number);
        start = end + 1;
    }
}

int64_t decimalOrZero(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

bool isUnquotableInAmigaDos(char32_t c) {
    return c == U'"' || c == U'*' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace FleetKit
