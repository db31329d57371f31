#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Big-endian helpers for files a user hands us (icons, pictures, preferences): reads outside
// the buffer yield 0 and writes outside it do nothing, so a short or damaged file can never make
// the tooling read or write past its end.
uint32_t readBE32OrZero(ByteView buf, int64_t at);
uint16_t readBE16OrZero(ByteView buf, int64_t at);
Bytes bytesBE32(uint32_t value);
void writeBE32IfInside(MutableByteView buf, int64_t at, uint32_t value);
void writeBE16IfInside(MutableByteView buf, int64_t at, uint32_t value);

} // namespace DiskKit
