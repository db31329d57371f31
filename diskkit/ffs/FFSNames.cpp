/*
 * Folds, hashes and compares names on their Latin-1 bytes, with ffsToUpper as the one case rule,
 * so names that compare equal also hash to the same slot.
 */
#include "diskkit/ffs/FFSNames.hpp"

#include <algorithm>

#include "diskkit/device/AmigaText.hpp"

namespace DiskKit {

uint8_t ffsToUpper(uint8_t byte, bool international) {
    if (byte >= 0x61 && byte <= 0x7A) {
        return static_cast<uint8_t>(byte - 0x20);
    }
    // 0xFF is left out too: less 0x20 it would become 0xDF, a different letter.
    if (international && byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) {
        return static_cast<uint8_t>(byte - 0x20);
    }
    return byte;
}

ByteView ffsLatin1Name(std::string_view name, Bytes& storage) {
    if (isPlainASCII(name)) {
        return ByteView(reinterpret_cast<const uint8_t*>(name.data()), name.size());
    }
    storage = amigaLatin1Bytes(name);
    // The view points into storage, which must outlive it and stay unchanged.
    return storage;
}

int64_t ffsHashName(std::string_view name, int64_t htSize, bool international) {
    return ffsHashNameBytes(amigaLatin1Bytes(name), htSize, international);
}

int64_t ffsHashNameBytes(ByteView name, int64_t htSize, bool international) {
    if (htSize < 1) {
        return 0;
    }
    uint32_t hash = static_cast<uint32_t>(name.size());
    for (uint8_t byte : name) {
        // Kept to 11 bits at each step. For "a" and 72 slots: 1 * 13 + 65 = 78, which gives slot
        // 6.
        hash = (hash * 13 + ffsToUpper(byte, international)) & 0x7FF;
    }
    return static_cast<int64_t>(hash) % htSize;
}

bool ffsNamesEqual(std::string_view a, std::string_view b, bool international) {
    return ffsNameBytesEqual(amigaLatin1Bytes(a), amigaLatin1Bytes(b), international);
}

bool ffsNameBytesEqual(ByteView a, ByteView b, bool international) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (ffsToUpper(a[i], international) != ffsToUpper(b[i], international)) {
            return false;
        }
    }
    return true;
}

} // namespace DiskKit
