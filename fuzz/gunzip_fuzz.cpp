// The Emu68 kernel's gzip member as it comes from a download: header flags, inflate, trailer.
// The content comes out whole and checked, or not at all, and never beyond 64 MiB.

#include <cstdlib>

#include "buildkit/emu68/Emu68CardFiles.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto content = BuildKit::Emu68Update::gunzip(DiskKit::ByteView(data, size)))
        if (content->size() > size_t(64) << 20)
            std::abort();
    return 0;
}
