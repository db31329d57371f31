#include "diskkit/partitions/KnownDosType.hpp"

#include <cstdio>

namespace DiskKit {

namespace KnownDosType {
namespace {
constexpr uint32_t dosPrefix = 0x444F5300;
bool isDos(uint32_t t) {
    return (t & 0xFFFFFF00u) == dosPrefix;
}
} // namespace

bool isPFS3(uint32_t t) {
    // "PDS" differs from "PFS" only in bit 17.
    uint32_t last = t & 0xFF;
    return ((t | 0x00020000u) & 0xFFFFFF00u) == 0x50465300u && last >= 1 && last <= 3;
}

// DOS\6 is the OFS variant with long names (data blocks keep their 24-byte headers), as
// AmigaOS writes it; treating it as FFS would misread every file on such a volume.
bool isFFS(uint32_t t) {
    return t == dos1 || t == dos3 || t == dos5 || t == dos7;
}
bool isOFS(uint32_t t) {
    return t == dos0 || t == dos2 || t == dos6;
}
bool isLongNameFS(uint32_t t) {
    return t == dos6 || t == dos7;
}
bool isInternational(uint32_t t) {
    return isDos(t) && (t & 0x06) != 0;
}
} // namespace KnownDosType

std::string formatDosType(uint32_t dosType, char unprintable) {
    std::string out;
    for (int shift = 24; shift >= 8; shift -= 8) {
        uint8_t c = uint8_t(dosType >> shift);
        out += (c >= 0x20 && c <= 0x7E) ? char(c) : unprintable;
    }
    out += '\\';
    out += std::to_string(dosType & 0xFF);
    return out;
}

std::string dosTypeHex(uint32_t dosType) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(dosType));
    return buf;
}

} // namespace DiskKit
