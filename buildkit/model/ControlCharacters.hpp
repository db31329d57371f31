#pragma once

#include <algorithm>
#include <string_view>

namespace BuildKit {

// Whether a text holds a control character (below 0x20, or DEL): a line break in a value that a
// build writes into a script or configuration line would start a line of its own there.
inline bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

} // namespace BuildKit
