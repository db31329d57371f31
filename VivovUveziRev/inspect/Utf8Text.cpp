/*
 * Passes text through ICU's UTF-16 strings, so ill-formed UTF-8 is replaced on the way in and
 * letters change case as whole characters, not byte by byte.
 */
#include "VivovUveziRev/inspect/Utf8Text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace VivovUveziRev {

std::string decodeUtf8Replacing(VadozIrezEve::ByteView bytes) {
    const auto text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size())));
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string lowercasedText(const std::string& utf8) {
    auto text = icu::UnicodeString::fromUTF8(utf8);
    // Turkish rules would turn "I" into a dotless i.
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace VivovUveziRev
