#pragma once

#include <cstdint>
#include <string>

namespace DiskKit {

// DOS types the kit gives meaning to, and tests on a four-byte DOS type.
namespace KnownDosType {
inline constexpr uint32_t dos0 = 0x444F5300; // OFS
inline constexpr uint32_t dos1 = 0x444F5301; // FFS
inline constexpr uint32_t dos2 = 0x444F5302; // OFS international
inline constexpr uint32_t dos3 = 0x444F5303; // FFS international
inline constexpr uint32_t dos5 = 0x444F5305; // FFS directory cache
inline constexpr uint32_t dos6 = 0x444F5306; // OFS long names
inline constexpr uint32_t dos7 = 0x444F5307; // FFS long names
inline constexpr uint32_t pds3 = 0x50445303;
inline constexpr uint32_t pfs3 = 0x50465303;

// "PFS" or "PDS" with last byte 1 to 3.
bool isPFS3(uint32_t dosType);
// DOS\1, \3, \5, \7.
bool isFFS(uint32_t dosType);
// DOS\0, \2 and \6 (OFS with long names).
bool isOFS(uint32_t dosType);
// DOS\6 and DOS\7.
bool isLongNameFS(uint32_t dosType);
// "DOS" with bit 1 or bit 2 of the last byte set.
bool isInternational(uint32_t dosType);
} // namespace KnownDosType

// "DOS\3": the first three bytes as printable ASCII (or `unprintable` for any other byte), a
// backslash, the last byte in decimal.
std::string formatDosType(uint32_t dosType, char unprintable = '.');
// "0x" and upper-case hex without leading zeros.
std::string dosTypeHex(uint32_t dosType);

} // namespace DiskKit
