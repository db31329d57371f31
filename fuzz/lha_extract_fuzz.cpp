// LHA archives unpacked into a folder, as the package and WHDLoad steps unpack a download: every
// member written through ExtractionRoot, under host names the host takes. Nothing may be written
// outside the folder or through a link out of it (odd-sized inputs find links to a folder
// outside standing in the way); what the host refuses inside it is refused with its filesystem
// error, as the kit documents.

#include "diskkit/archives/LHAArchive.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const OrvaneFuzz::ContainedTree out("lha-out", size % 2 == 1);
    expectKitErrorsOnly([&] {
        const LHAArchive archive(Bytes(data, data + size));
        OrvaneFuzz::hostRefusalsAllowed(
            [&] { (void)archive.extract(out.path(), LHAArchive::Durability::scratch); });
    });
    out.check();
    return 0;
}
