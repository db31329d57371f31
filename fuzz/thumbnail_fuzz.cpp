// The thumbnailer's path from a file's bytes to a PNG: decoding (ILBM, icons), the scale and the
// nearest-pixel rows, and the encoder. The first two bytes choose the maximum size.

#include <cstring>

#include "fuzz/FuzzSupport.hpp"
#include "thumbnails/Thumbnail.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const int64_t maxSize = (int64_t(data[0]) << 8 | data[1]) % 1025;
    const DiskKit::ByteView file(data + 2, size - 2);
    if (const auto png = Tamrisk::thumbnailPng("fuzz.info", file, maxSize)) {
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        if (png->size() < 8 || std::memcmp(png->data(), signature, 8) != 0)
            __builtin_trap();
    }
    return 0;
}
