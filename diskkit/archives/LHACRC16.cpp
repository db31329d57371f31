#include "diskkit/archives/LHACRC16.hpp"

#include <array>

namespace DiskKit {

namespace {

// Eight tables, so the loop takes eight bytes per step instead of one: every file an archive
// unpacks is checked, and byte by byte the check cost as much as decoding a stored member.
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

const CrcTables& crcTables() {
    static const CrcTables tables = [] {
        CrcTables t{};
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
            }
            t[0][i] = c;
        }
        for (size_t k = 1; k < t.size(); ++k) {
            for (unsigned i = 0; i < 256; ++i) {
                const uint16_t previous = t[k - 1][i];
                t[k][i] = static_cast<uint16_t>((previous >> 8) ^ t[0][previous & 0xFF]);
            }
        }
        return t;
    }();
    return tables;
}

} // namespace

uint16_t lhaCRC16(ByteView data, uint16_t crc) {
    const auto& t = crcTables();
    size_t at = 0;
    for (; at + 8 <= data.size(); at += 8) {
        const uint8_t* b = data.data() + at;
        crc =
            static_cast<uint16_t>(t[7][(crc ^ b[0]) & 0xFF] ^ t[6][((crc >> 8) ^ b[1]) & 0xFF] ^ t[5][b[2]] ^
                                  t[4][b[3]] ^ t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]]);
    }
    for (; at < data.size(); ++at) {
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ data[at]) & 0xFF]);
    }
    return crc;
}

} // namespace DiskKit
