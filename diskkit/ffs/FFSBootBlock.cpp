/*
 * Converts between raw boot-block bytes and their fields. parse() checks length and prefix before
 * copying anything out, while build() works the other way and returns plain bytes rather than the
 * struct.
 */
#include "diskkit/ffs/FFSBootBlock.hpp"

#include <algorithm>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/Checksums.hpp"

namespace DiskKit {

FFSBootBlock FFSBootBlock::parse(ByteView data) {
    if (data.size() < 12) {
        throw AmigaDiskError::readFailed(0, 12,
                                         "boot block too short (" + std::to_string(data.size()) + " bytes)");
    }
    if (data[0] != 'D' || data[1] != 'O' || data[2] != 'S') {
        throw AmigaDiskError::invalidBootBlock(Bytes(data.begin(), data.begin() + 4));
    }
    FFSBootBlock block;
    std::copy_n(data.begin(), 4, block.dosType.begin());
    block.checksum = readBE32(data, 4);
    block.rootBlockOffset = readBE32(data, 8);
    // Everything past the three fields is kept: a 1024-byte read gives 1012 bytes, a 12-byte one
    // none.
    block.bootCode.assign(data.begin() + 12, data.end());
    return block;
}

Bytes FFSBootBlock::build(uint32_t dosType, uint32_t rootBlock) {
    Bytes block(size, 0);
    writeBE32(block, dosType, 0);
    writeBE32(block, rootBlock, 8);
    // Must come after both fields are written, so that the sum covers them.
    embedFFSBootBlockChecksum(block);
    return block;
}

uint32_t FFSBootBlock::dosTypeValue() const {
    return readBE32(dosType, 0);
}

std::string FFSBootBlock::dosTypeString() const {
    std::string text;
    for (size_t i = 0; i < 3; ++i) {
        const uint8_t c = dosType[i];
        // Unprintable bytes become dots; the fourth byte, the flags, is left out.
        text += (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
    }
    return text;
}

bool FFSBootBlock::hasDosSignature() const {
    return dosType[0] == 'D' && dosType[1] == 'O' && dosType[2] == 'S';
}

} // namespace DiskKit
