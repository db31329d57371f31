#pragma once

#include <string>

#include "diskkit/formats/TextEncoding.hpp"

namespace BuildKit {

// Bytes read from a user's volume or medium as UTF-8 text; invalid sequences become U+FFFD, so
// decoding never fails.
using DiskKit::decodeUtf8Replacing;

// Root-locale (language independent) lower-casing of UTF-8 text.
using DiskKit::lowercasedText;

} // namespace BuildKit
