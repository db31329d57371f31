#pragma once

#include <cstdint>
#include <string_view>

#include "diskkit/device/ByteFields.hpp"

namespace VadozIrezEve {

// One decoder per compression method, all with the same shape: the member's packed bytes and
// its unpacked size in, at most that many bytes out. They throw LHAError::huffmanError for
// malformed tables and LHAInputExhausted when the input ends long before the output.
using LHADecodeFunction = Bytes (*)(ByteView packed, int64_t originalSize);

// The decoder for a method identifier such as "-lh5-"; nullptr for stored and unknown methods.
LHADecodeFunction lhaDecoderFor(std::string_view method);

// Whether the method copies its packed bytes unchanged.
bool lhaIsStoredMethod(std::string_view method);

Bytes lhDecode(ByteView packed, int64_t originalSize, int dictBits, int nc, int np, int pbit);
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

} // namespace VadozIrezEve
