#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace DiskKit {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;
using MutableByteView = std::span<uint8_t>;

// Field accessors shared by every on-disk structure. Amiga structures are big-endian, PC
// structures (MBR, FAT32, ZIP, LHA) little-endian. Offsets count from the view's first byte;
// an access outside the view is a caller error and stops the program.
uint8_t readBE8(ByteView buf, size_t at);
uint16_t readBE16(ByteView buf, size_t at);
uint32_t readBE32(ByteView buf, size_t at);
uint16_t readLE16(ByteView buf, size_t at);
uint32_t readLE32(ByteView buf, size_t at);

void writeBE8(MutableByteView buf, uint8_t value, size_t at);
void writeBE16(MutableByteView buf, uint16_t value, size_t at);
void writeBE32(MutableByteView buf, uint32_t value, size_t at);
void writeBE32Signed(MutableByteView buf, int32_t value, size_t at);
void writeLE16(MutableByteView buf, uint16_t value, size_t at);
void writeLE32(MutableByteView buf, uint32_t value, size_t at);

} // namespace DiskKit
