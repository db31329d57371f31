#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace AmigaPkg {

// The code points of a UTF-8 text, or nothing when it is not well-formed UTF-8 (overlong forms,
// surrogates, values above U+10FFFF and cut sequences are all refused).
std::optional<std::u32string> decodeUtf8(std::string_view text);

} // namespace AmigaPkg
