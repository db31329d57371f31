#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Receives a member's unpacked bytes piece by piece, in order.
using LHAOutput = std::function<void(ByteView)>;

// One decoder per compression method, all with the same shape: the member's packed bytes and
// its unpacked size in, at most that many bytes handed to `out`. They throw
// LHAError::huffmanError for malformed tables and LHAInputExhausted when the input ends long
// before the output.
using LHADecodeFunction = void (*)(ByteView packed, int64_t originalSize, const LHAOutput& out);

// The decoder for a method identifier such as "-lh5-"; nullptr for stored and unknown methods.
LHADecodeFunction lhaDecoderFor(std::string_view method);

// Whether the method copies its packed bytes unchanged.
bool lhaIsStoredMethod(std::string_view method);

// -lh4- to -lhx- keep only their window and one piece of output in memory; the older methods
// below make the whole member at once.
void lhDecode(ByteView packed, int64_t originalSize, int dictBits, int nc, int np, int pbit,
              const LHAOutput& out);
Bytes lh1Decode(ByteView packed, int64_t originalSize);
Bytes lzsDecode(ByteView packed, int64_t originalSize);
Bytes lz5Decode(ByteView packed, int64_t originalSize);
Bytes pm1Decode(ByteView packed, int64_t originalSize);
Bytes pm2Decode(ByteView packed, int64_t originalSize);

// Output reservation: a header's size is not trusted with more than this up front.
inline size_t lhaReserveFor(int64_t originalSize) {
    constexpr int64_t kCap = 64 << 20;
    return static_cast<size_t>(originalSize < kCap ? originalSize : kCap);
}

} // namespace DiskKit
