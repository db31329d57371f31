#include "diskkit/archives/LHACRC16.hpp"

#include <array>

namespace VadozIrezEve {

namespace {

const std::array<uint16_t, 256>& crcTable() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

uint16_t lhaCRC16(ByteView data) {
    const auto& table = crcTable();
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    }
    return crc;
}

} // namespace VadozIrezEve
