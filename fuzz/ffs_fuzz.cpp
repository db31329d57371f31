// FFS/OFS (every DOS type): open an ADF-style image, list, read every file and link, extract the
// tree to a scratch folder, then a few small writes on a writable open.

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace VadozIrezEve;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("volume.adf", data, size, 512);
    expectKitErrorsOnly([&] {
        auto volume = FFSFileSystem::openADF(path, true);
        OrvaneFuzz::readWholeVolume(*volume);
        expectKitErrorsOnly([&] { (void)volume->collectUsedBlocks(); });
        expectKitErrorsOnly([&] { volume->extractToHost("", OrvaneFuzz::scratchTree("ffs-out")); });
    });
    expectKitErrorsOnly([&] {
        auto volume = FFSFileSystem::openADF(path, false);
        OrvaneFuzz::writeALittle(*volume);
    });
    return 0;
}
