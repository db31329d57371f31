// ZIP (stored, deflated, ZipCrypto): list, extract each entry to memory with no password and with
// a wrong one, and extract the whole archive into a scratch folder emptied before each run.

#include "diskkit/archives/ZipCryptoArchive.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace VadozIrezEve;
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
        expectKitErrorsOnly([&] { (void)archive.extractAll(OrvaneFuzz::scratchTree("zip-out") / "tree"); });
    });
    return 0;
}
