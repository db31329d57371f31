// ZIP (stored, deflated, ZipCrypto): list, extract each entry to memory with no password and with
// a wrong one, and extract the whole archive into a scratch folder emptied before each run, once as
// files only and once as the install steps unpack a download (folders, links, permissions). Neither
// may write outside its folder or follow a link out of it. Of the host's errors only the refusals
// ExtractionRoot names may come out (a folder or a link in the way): a name too long or any other
// host error is a finding.

#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    expectKitErrorsOnly([&] {
        ZipCryptoArchive archive(Bytes(data, data + size));
        for (const auto& entry : archive.entries()) {
            (void)entry.unixMode();
            expectKitErrorsOnly([&] { (void)archive.extract(entry); });
            if (entry.isEncrypted)
                expectKitErrorsOnly([&] { (void)archive.extract(entry, "secret"); });
        }
        // Odd-sized inputs find links to a folder outside standing in the way.
        const OrvaneFuzz::ContainedTree all("zip-out", size % 2 == 1);
        expectKitErrorsOnly(
            [&] { OrvaneFuzz::namedHostRefusalsOnly([&] { (void)archive.extractAll(all.path()); }); });
        all.check();
    });
    // As the install steps unpack a download: folders, links and permissions too.
    const auto file = OrvaneFuzz::scratchFile("archive.zip", data, size);
    const OrvaneFuzz::ContainedTree unpacked("zip-unpacked", size % 2 == 1);
    expectKitErrorsOnly([&] {
        OrvaneFuzz::namedHostRefusalsOnly(
            [&] { (void)ZipCryptoArchive::extractArchive(file, unpacked.path()); });
    });
    unpacked.check();
    return 0;
}
