/*
 * Picks the unpacking function for a method identifier from a table, using small wrappers to give
 * all entries one signature.
 */
#include "diskkit/archives/internal/LHADecoders.hpp"

namespace DiskKit {

namespace {

// The first number is the window size as a power of two: 12 gives 4 KiB, 20 in lhx 1 MiB.
void lh4(ByteView p, int64_t n, const LHAOutput& out) {
    lhDecode(p, n, 12, 510, 14, 4, out);
}
void lh5(ByteView p, int64_t n, const LHAOutput& out) {
    lhDecode(p, n, 13, 510, 14, 4, out);
}
void lh6(ByteView p, int64_t n, const LHAOutput& out) {
    lhDecode(p, n, 15, 510, 16, 5, out);
}
void lh7(ByteView p, int64_t n, const LHAOutput& out) {
    lhDecode(p, n, 16, 512, 17, 5, out);
}
void lhx(ByteView p, int64_t n, const LHAOutput& out) {
    lhDecode(p, n, 20, 510, 21, 5, out);
}

// Taking the decoder as a template argument leaves a plain function pointer for the table; out is
// called once.
template <Bytes (*decode)(ByteView, int64_t)> void whole(ByteView p, int64_t n, const LHAOutput& out) {
    const Bytes bytes = decode(p, n);
    out(bytes);
}

struct MethodEntry {
    std::string_view method;
    LHADecodeFunction decode;
};

constexpr MethodEntry kMethods[] = {
    {"-lh1-", whole<lh1Decode>},
    {"-lzs-", whole<lzsDecode>},
    {"-lz5-", whole<lz5Decode>},
    {"-lh4-", lh4},
    {"-lh5-", lh5},
    {"-lh6-", lh6},
    {"-lh7-", lh7},
    {"-lhx-", lhx},
    {"-pm1-", whole<pm1Decode>},
    {"-pm2-", whole<pm2Decode>},
};

} // namespace

LHADecodeFunction lhaDecoderFor(std::string_view method) {
    for (const auto& entry : kMethods) {
        if (entry.method == method) {
            return entry.decode;
        }
    }
    return nullptr;
}

// These names are not in kMethods, so lhaDecoderFor() returns nullptr for them as for unknown
// ones; this tells them apart.
bool lhaIsStoredMethod(std::string_view method) {
    return method == "-lh0-" || method == "-lz4-" || method == "-pm0-";
}

} // namespace DiskKit
