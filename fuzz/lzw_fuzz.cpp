// .Z (compress) decoding.

#include "diskkit/archives/LZWCompress.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView input(data, size);
    (void)LZWCompress::isCompressData(input);
    // Runs whatever isCompressData answered, so input it does not recognise reaches the decoder's
    // own checks too.
    OrvaneFuzz::expectKitErrorsOnly([&] { (void)LZWCompress::decompress(input); });
    return 0;
}
