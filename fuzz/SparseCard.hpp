#pragma once

// A user's card, as the targets that read an existing card take it: a fixed card of
// `cardBlocks` 512-byte blocks (the FAT32 boot partition in MBR slot 0, the Amiga slice in slot 1)
// of which the input gives only the blocks that are not zero, each as a big-endian block number
// and its 512 bytes. A card of tens of megabytes is then a few dozen kilobytes of input, and the
// fuzzer spends its mutations on the blocks that hold something.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OrvaneFuzz::SparseCard {

inline constexpr int64_t fatStartBlock = 2048;
inline constexpr int64_t fatBlocks = 70000;
inline constexpr int64_t sliceStartBlock = fatStartBlock + fatBlocks;
inline constexpr int64_t sliceBlocks = 16 * 16 * 63; // sixteen cylinders of 16 heads and 63 sectors
inline constexpr int64_t cardBlocks = sliceStartBlock + sliceBlocks;
inline constexpr size_t recordBytes = 4 + 512;

// Each block of `card` that is not all zero, as a record.
inline std::vector<uint8_t> encode(const std::vector<uint8_t>& card) {
    std::vector<uint8_t> out;
    for (size_t block = 0; (block + 1) * 512 <= card.size(); ++block) {
        const uint8_t* at = card.data() + block * 512;
        bool zero = true;
        for (size_t i = 0; i < 512 && zero; ++i)
            zero = at[i] == 0;
        if (zero)
            continue;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(block >> shift));
        out.insert(out.end(), at, at + 512);
    }
    return out;
}

// Calls `put(block, bytes)` for each whole record of the input whose block lies on the card; a
// shorter tail is the start of the next record and is left out.
template <typename Put> void decode(const uint8_t* data, size_t size, Put&& put) {
    for (size_t at = 0; at + recordBytes <= size; at += recordBytes) {
        const uint32_t block = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 |
                               uint32_t(data[at + 2]) << 8 | uint32_t(data[at + 3]);
        if (int64_t(block) < cardBlocks)
            put(int64_t(block), data + at + 4);
    }
}

} // namespace OrvaneFuzz::SparseCard
