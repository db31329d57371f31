#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// AmigaDOS upper-casing of one Latin-1 byte; the international rule also folds à..þ (not ÷).
uint8_t ffsToUpper(uint8_t byte, bool international);

// Hash slot of a name in a directory table of `htSize` slots, the way AmigaDOS files entries.
int64_t ffsHashName(std::string_view name, int64_t htSize, bool international);
// The same on the Latin-1 bytes of a name (as stored in a header).
int64_t ffsHashNameBytes(ByteView name, int64_t htSize, bool international);

// The Latin-1 form of a name, as stored: a plain ASCII name is viewed where it is (a tree copy
// looks at each name several times), any other is converted into `storage`.
ByteView ffsLatin1Name(std::string_view name, Bytes& storage);

// Name equality under the AmigaDOS case rules (byte-wise on the Latin-1 form).
bool ffsNamesEqual(std::string_view a, std::string_view b, bool international);
bool ffsNameBytesEqual(ByteView a, ByteView b, bool international);

} // namespace DiskKit
