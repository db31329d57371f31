// FFS/OFS (every DOS type): open an ADF-style image, list, read every file and link, extract the
// tree to a scratch folder (nothing written outside it, no link followed out of it) and into memory, then a
// few small writes on a writable open.

#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/volume/MemoryCopyTree.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("volume.adf", data, size, 512);
    expectKitErrorsOnly([&] {
        auto volume = FFSFileSystem::openADF(path, true);
        OrvaneFuzz::readWholeVolume(*volume);
        expectKitErrorsOnly([&] { (void)volume->collectUsedBlocks(); });
        // Odd-sized inputs find links to a folder outside standing in the way.
        const OrvaneFuzz::ContainedTree out("ffs-out", size % 2 == 1);
        expectKitErrorsOnly([&] { volume->extractToHost("", out.path()); });
        out.check();
        // And into memory, as a build unpacks each install floppy.
        MemoryCopyTree tree;
        expectKitErrorsOnly([&] { volume->extractInto("", tree); });
    });
    expectKitErrorsOnly([&] {
        auto volume = FFSFileSystem::openADF(path, false);
        OrvaneFuzz::writeALittle(*volume);
    });
    return 0;
}
