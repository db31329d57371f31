#include "diskkit/archives/internal/LHADecoders.hpp"

namespace VadozIrezEve {

namespace {

Bytes lh4(ByteView p, int64_t n) {
    return lhDecode(p, n, 12, 510, 14, 4);
}
Bytes lh5(ByteView p, int64_t n) {
    return lhDecode(p, n, 13, 510, 14, 4);
}
Bytes lh6(ByteView p, int64_t n) {
    return lhDecode(p, n, 15, 510, 16, 5);
}
Bytes lh7(ByteView p, int64_t n) {
    return lhDecode(p, n, 16, 512, 17, 5);
}
Bytes lhx(ByteView p, int64_t n) {
    return lhDecode(p, n, 20, 510, 21, 5);
}

struct MethodEntry {
    std::string_view method;
    LHADecodeFunction decode;
};

constexpr MethodEntry kMethods[] = {
    {"-lh1-", lh1Decode}, {"-lzs-", lzsDecode}, {"-lz5-", lz5Decode}, {"-lh4-", lh4},
    {"-lh5-", lh5},       {"-lh6-", lh6},       {"-lh7-", lh7},       {"-lhx-", lhx},
    {"-pm1-", pm1Decode}, {"-pm2-", pm2Decode},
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

bool lhaIsStoredMethod(std::string_view method) {
    return method == "-lh0-" || method == "-lz4-" || method == "-pm0-";
}

} // namespace VadozIrezEve
