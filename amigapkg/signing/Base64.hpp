#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace AmigaPkg {

// Standard Base64 with "=" padding, on one line.
std::string base64Encode(std::span<const uint8_t> bytes);

// Strict decoding of keys and signatures: only the standard alphabet, a length that is a multiple of
// four, one or two "=" only at the very end, and unused bits of the last group zero, so every text
// decodes to exactly one byte string and every byte string has exactly one text. Spaces, line
// breaks, the URL-safe alphabet and missing padding all answer nothing; callers trim first.
std::optional<std::vector<uint8_t>> base64DecodeStrict(std::string_view text);

} // namespace AmigaPkg
