#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// The first 1024 bytes of an FFS/OFS partition.
struct FFSBootBlock {
    static constexpr size_t size = 1024;

    std::array<uint8_t, 4> dosType{};
    uint32_t checksum = 0;
    uint32_t rootBlockOffset = 0;
    Bytes bootCode;

    // Throws readFailed for fewer than 12 bytes, invalidBootBlock without the "DOS" prefix.
    static FFSBootBlock parse(ByteView data);

    // A fresh boot block without boot code: DOS type, root pointer, checksum.
    static Bytes build(uint32_t dosType, uint32_t rootBlock);

    uint32_t dosTypeValue() const;
    std::string dosTypeString() const;
    bool hasDosSignature() const;
};

} // namespace DiskKit
