#pragma once

#include <cstdint>

namespace DiskKit {

// What a DOS type switches on. DOS\6 is the OFS variant with long names, as AmigaOS defines it:
// bit 0 of the flags byte (FFS data blocks) is clear.
struct FFSDosTypeFlags {
    uint32_t dosType = 0;
    bool isOFS = false;           // data blocks carry a 24-byte header (DOS\0, \2, \6)
    bool isInternational = false; // international upper-casing (flags bit 1 or 2)
    bool isLongNameFS = false;    // names of up to 109 bytes, no comments (DOS\6, \7)
    bool isDirCache = false;      // DOS\5: directory caches we neither read nor maintain

    // Throws AmigaDiskError::unsupportedDosType for anything but DOS\0-\3 and DOS\5-\7.
    static FFSDosTypeFlags of(uint32_t dosType);
};

} // namespace DiskKit
