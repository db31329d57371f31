#pragma once

#include <cstdint>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Rigid Disk Block family (RDSK, PART, FSHD, LSEG): longword count at 4, checksum at 8.
int32_t computeAmigaBlockChecksum(ByteView block);
void embedAmigaChecksum(MutableByteView block);
bool verifyAmigaBlockChecksum(ByteView block);

// FFS/OFS root, header, extension and data blocks: checksum at offset 20.
uint32_t computeFFSBlockChecksum(ByteView block);
void embedFFSBlockChecksum(MutableByteView block);
bool verifyFFSBlockChecksum(ByteView block);

// FFS bitmap blocks: checksum in the first longword.
uint32_t computeBitmapBlockChecksum(ByteView block);
void embedBitmapBlockChecksum(MutableByteView block);
bool verifyBitmapBlockChecksum(ByteView block);

// 1024-byte FFS boot block: checksum at 4, summed with end-around carry.
uint32_t computeFFSBootBlockChecksum(ByteView block);
void embedFFSBootBlockChecksum(MutableByteView block);
bool verifyFFSBootBlockChecksum(ByteView block);

} // namespace DiskKit
