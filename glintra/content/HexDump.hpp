#pragma once

#include <cstddef>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace Glintra {

// The first `limit` bytes as lines of 16: the offset in eight hex digits, two spaces, the bytes in
// hex ("%02X ", one more space after the eighth) padded to 49 characters, one space, and the
// printable characters (0x20 to 0x7E, "." for the rest). When bytes were left out, an empty line
// and "… <size> more" follow.
std::string hexDump(DiskKit::ByteView data, size_t limit);

} // namespace Glintra
