#include "VarnelKit/agent/AgentText.hpp"

#include "VarnelKit/agent/AmigaWireError.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/TextEncoding.hpp"

namespace VarnelKit {

Bytes latin1Bytes(std::string_view utf8) {
    const std::string composed = VadozIrezEve::nfc(utf8);
    if (!VadozIrezEve::fitsLatin1(composed))
        throw AmigaWireError::refused("not sent: the text holds characters outside Latin-1, which the Amiga "
                                      "cannot read: " +
                                      std::string(utf8));
    return VadozIrezEve::lossyLatin1Bytes(composed);
}

std::string replyText(ByteView bytes) {
    return VadozIrezEve::decodeUtf8OrLatin1(bytes).text;
}

bool isUnquotableInAmigaDos(char32_t c) {
    return c == U'"' || c == U'*' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace VarnelKit
