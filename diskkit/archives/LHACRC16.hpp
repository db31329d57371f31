#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// CRC-16/ARC (reflected 0x8005, initial 0, no final XOR), the checksum of every LHA member.
// `crc` carries on from the CRC of the bytes before `data`, for a member checked piece by piece.
uint16_t lhaCRC16(ByteView data, uint16_t crc = 0);

} // namespace DiskKit
