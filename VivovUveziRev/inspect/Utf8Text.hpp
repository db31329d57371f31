#pragma once

#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace VivovUveziRev {

// Bytes read from a user's volume or medium as UTF-8 text; invalid sequences become U+FFFD, so
// decoding never fails.
std::string decodeUtf8Replacing(VadozIrezEve::ByteView bytes);

// Root-locale (language independent) lower-casing of UTF-8 text.
std::string lowercasedText(const std::string& utf8);

} // namespace VivovUveziRev
