#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace DiskKit {

// A UUID: 16 bytes, written as the usual 8-4-4-4-12 hexadecimal text in upper case.
class Uuid {
public:
    Uuid() = default; // all zero
    explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A fresh random (version 4) UUID from the system's cryptographic random source.
    static Uuid random();
    // Reads the 36-character form in either letter case; nothing for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;
    const std::array<uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const Uuid&) const = default;

private:
    std::array<uint8_t, 16> bytes_{};
};

} // namespace DiskKit
