// IFF FORM parsing and ILBM decoding to RGBA.

#include "diskkit/formats/IffParser.hpp"
#include "diskkit/formats/IlbmDecoder.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView input(data, size);
    // One wrapper covers all three steps, so a kit error while parsing the form also skips the
    // decode.
    OrvaneFuzz::expectKitErrorsOnly([&] {
        if (auto form = IFFParser::parse(input))
            (void)form->chunk("BMHD");
        (void)iffIdAt(input, 8);
        if (auto bitmap = ILBMDecoder::decode(input)) {
            // Four bytes a pixel: a 16 by 8 picture must give exactly 512.
            if (bitmap->rgba.size() != size_t(bitmap->width * bitmap->height * 4))
                __builtin_trap();
        }
    });
    return 0;
}
