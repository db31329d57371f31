// What a build reads from a Picasso96 installation on the user's disk: the settings file's
// VideoCore boards, the card driver's version text and a board icon's tool types.

#include "buildkit/inspect/VideoCoreReaders.hpp"

using namespace BuildKit::VideoCoreReaders;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DiskKit::ByteView input(data, size);
    (void)videoCoreBoardValues(input);
    (void)videoCoreVersion(input);
    (void)numberRuns(std::string(reinterpret_cast<const char*>(data), size));
    if (const auto toolTypes = readToolTypes(input))
        (void)toolTypesWithLegacyID(*toolTypes);
    return 0;
}
