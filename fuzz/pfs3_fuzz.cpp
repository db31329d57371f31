// PFS3: mount a hostile partition image, list, read every file and link, extract the tree to a
// scratch folder, then a few small writes on a writable mount.

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("pfs3.hdf", data, size, 512);
    const uint64_t sectors = (size + 511) / 512;
    expectKitErrorsOnly([&] {
        auto volume = std::make_shared<PFS3Volume>(BlockDevice::open(path, 512, true), 0, sectors);
        OrvaneFuzz::readWholeVolume(*volume);
        // Odd-sized inputs find links to a folder outside standing in the way.
        const OrvaneFuzz::ContainedTree out("pfs3-out", size % 2 == 1);
        expectKitErrorsOnly([&] { volume->extractToHost("", out.path()); });
        out.check();
    });
    expectKitErrorsOnly([&] {
        auto volume = std::make_shared<PFS3Volume>(BlockDevice::open(path, 512, false), 0, sectors);
        OrvaneFuzz::writeALittle(*volume);
    });
    return 0;
}
