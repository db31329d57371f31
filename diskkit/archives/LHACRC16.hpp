#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace VadozIrezEve {

// CRC-16/ARC (reflected 0x8005, initial 0, no final XOR), the checksum of every LHA member.
uint16_t lhaCRC16(ByteView data);

} // namespace VadozIrezEve
