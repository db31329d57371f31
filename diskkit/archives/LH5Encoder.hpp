#pragma once

#include <cstdint>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Length-limited canonical Huffman codes, as the LH5 format needs them.
namespace Huffman {
// Package-merge: one code length per symbol (0 for unused symbols), none above maxLength.
std::vector<uint8_t> lengthLimitedCodeLengths(const std::vector<uint64_t>& frequencies, int maxLength);
// Canonical codes for the lengths (RFC 1951 order), written most significant bit first.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths);
} // namespace Huffman

// The -lh5- compressor: greedy LZ77 over an 8 KiB window, blocks of 16000 tokens with their own
// static Huffman tables. Deterministic: the same input always gives the same bytes.
class LH5Encoder {
public:
    static Bytes compress(ByteView input);
};

} // namespace DiskKit
