// LHA archives unpacked into a folder, as the package and WHDLoad steps unpack a download: every
// member written through ExtractionRoot, under host names the host takes. Nothing may be written
// outside the folder or through a link out of it (odd-sized inputs find links to a folder
// outside standing in the way). Of the host's errors only the refusals ExtractionRoot names may
// come out (a folder or a link in the way): a name too long or any other host error is a finding.

#include "diskkit/archives/LHAArchive.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const OrvaneFuzz::ContainedTree out("lha-out", size % 2 == 1);
    expectKitErrorsOnly([&] {
        const LHAArchive archive(Bytes(data, data + size));
        OrvaneFuzz::namedHostRefusalsOnly(
            [&] { (void)archive.extract(out.path(), LHAArchive::Durability::scratch); });
    });
    out.check();
    return 0;
}
