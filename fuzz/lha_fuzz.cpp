// LHA: list an archive and decode every member. The first input byte picks the mode: an even
// byte parses the rest as an archive; an odd one feeds the rest straight to one decoder (chosen
// by the next byte, with the original size from the two after it), so every method gets fuzzed
// even when the header parser would have refused the archive.

#include <string_view>

#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/internal/LHABitReader.hpp"
#include "diskkit/archives/internal/LHADecoders.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

namespace {
constexpr std::string_view kMethods[] = {"-lh1-", "-lzs-", "-lz5-", "-lh4-", "-lh5-",
                                         "-lh6-", "-lh7-", "-lhx-", "-pm1-", "-pm2-"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    if ((data[0] & 1) == 0) {
        expectKitErrorsOnly([&] {
            LHAArchive archive(Bytes(data + 1, data + size));
            for (const auto& member : archive.members()) {
                if (member.isDirectory)
                    continue;
                expectKitErrorsOnly([&] {
                    const Bytes out = archive.decompressMember(member);
                    (void)lhaCRC16(out);
                });
            }
        });
        return 0;
    }
    if (size < 4)
        return 0;
    const auto method = kMethods[data[1] % std::size(kMethods)];
    const int64_t originalSize = (int64_t(data[2]) << 8 | data[3]) * 16;
    const ByteView packed(data + 4, size - 4);
    try {
        lhaDecoderFor(method)(packed, originalSize, [](ByteView) {});
    } catch (const LHAError&) {
    } catch (const LHAInputExhausted&) {
    }
    return 0;
}
