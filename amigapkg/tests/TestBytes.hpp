/*
 * Views text as bytes without a copy, and turns lower-case hex into bytes.
 */
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Small conversions the package library tests share.
namespace PackageTestBytes {

// The span borrows the text's storage, so the text must outlive it.
inline std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Accepts digits and `a` to `f` only; an upper-case digit throws. "4f" gives 4 << 4 | 15 = 79, and
// empty text gives no bytes.
inline std::vector<uint8_t> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("odd hex length");
    auto nibble = [](char c) -> uint8_t {
        if (c >= '0' && c <= '9')
            return static_cast<uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<uint8_t>(c - 'a' + 10);
        throw std::invalid_argument("bad hex digit");
    };
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

} // namespace PackageTestBytes
