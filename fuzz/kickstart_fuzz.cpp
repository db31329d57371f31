// The Kickstart ROM a user picks and the version.library on a system volume: their version
// numbers. The input is read as a ROM of each size it may have (zero-padded or cut) and as the
// library.

#include <algorithm>
#include <cstdlib>

#include "buildkit/inspect/KickstartCompatibility.hpp"

using namespace BuildKit::KickstartCompatibility;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DiskKit::ByteView input(data, size);
    (void)romVersion(input);
    DiskKit::Bytes rom(size_t(romSizes[0]), 0);
    std::copy_n(data, std::min(size, rom.size()), rom.begin());
    if (const auto version = romVersion(rom); version && (*version < 30 || *version > 60))
        std::abort();
    (void)versionLibraryNumber(input);
    return 0;
}
