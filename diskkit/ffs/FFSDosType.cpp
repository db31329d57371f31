/*
 * Checks a DOS type's prefix and flags byte, then turns that byte into separate switches.
 */
#include "diskkit/ffs/FFSDosType.hpp"

#include "diskkit/device/AmigaDiskError.hpp"

namespace DiskKit {

FFSDosTypeFlags FFSDosTypeFlags::of(uint32_t dosType) {
    if ((dosType & 0xFFFFFF00u) != 0x444F5300u) {
        throw AmigaDiskError::unsupportedDosType(dosType);
    }
    const uint32_t flags = dosType & 0xFF;
    if (flags > 7 || flags == 4) {
        throw AmigaDiskError::unsupportedDosType(dosType);
    }
    FFSDosTypeFlags result;
    result.dosType = dosType;
    result.isOFS = (flags & 1) == 0;
    // Mask 6 covers bits 1 and 2: DOS\5 gives 5 & 6 = 4, so it counts as international.
    result.isInternational = (flags & 6) != 0;
    result.isLongNameFS = flags == 6 || flags == 7;
    result.isDirCache = flags == 5;
    return result;
}

} // namespace DiskKit
