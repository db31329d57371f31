#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// How a host text file was stored, so that an edit can write it back the same way.
enum class TextEncoding { utf8, latin1 };

bool isValidUtf8(ByteView bytes);

// The text as UTF-8: the bytes themselves when they are valid UTF-8, else read as Latin-1.
struct DecodedText {
    std::string text;
    TextEncoding encoding;
};
DecodedText decodeUtf8OrLatin1(ByteView bytes);

// Bytes as UTF-8 text with every invalid sequence replaced by U+FFFD; never fails.
std::string decodeUtf8Replacing(ByteView bytes);

// Root-locale (language independent) lower-casing of UTF-8 text.
std::string lowercasedText(std::string_view utf8);

// True when every character of the UTF-8 text lies in Latin-1.
bool fitsLatin1(std::string_view utf8);

} // namespace DiskKit
