#pragma once

#include <string>

#include "diskkit/formats/TextEncoding.hpp"

namespace VivovUveziRev {

// Bytes read from a user's volume or medium as UTF-8 text; invalid sequences become U+FFFD, so
// decoding never fails.
using VadozIrezEve::decodeUtf8Replacing;

// Root-locale (language independent) lower-casing of UTF-8 text.
using VadozIrezEve::lowercasedText;

} // namespace VivovUveziRev
