#pragma once

#include <string>
#include <string_view>

namespace BuildKit {

enum class TrimSet {
    spaces,           // the Unicode space separators and the horizontal tab; line breaks stay
    spacesAndNewlines // the same plus line breaks (LF, VT, FF, CR, NEL, LS, PS)
};

// `text` (UTF-8) without the characters of the set at both ends.
std::string trimmed(std::string_view text, TrimSet set);

} // namespace BuildKit
