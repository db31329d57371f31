/*
 * Makes, reads and writes UUIDs as 16 bytes in text order; parse() and text() place the dashes at
 * the same spots, one counting characters and the other bytes.
 */
#include "diskkit/device/Uuid.hpp"

#include <stdexcept>
#include <sys/random.h>

#include "diskkit/device/HexDigit.hpp"

namespace DiskKit {

Uuid Uuid::random() {
    std::array<uint8_t, 16> bytes{};
    // The kernel's source directly: the kit's tools then load no crypto library at start-up.
    if (::getentropy(bytes.data(), bytes.size()) != 0)
        throw std::runtime_error("the system's random source failed");
    // The high half of byte 6 becomes version 4 and the low half stays random: 0xAB turns into
    // 0x4B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, the standard variant: 0xFF turns into 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        // With the length fixed at 36 and the dashes skipped singly, the last pair starts at 34,
        // so i + 1 stays in range and 16 bytes are filled.
        const int hi = hexDigitValue(text[i]);
        const int lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes[byte++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::text() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

} // namespace DiskKit
