// ISO 9660 / Joliet: open, walk, list, read every file, extract the tree to a scratch folder
// (nothing written outside it, no link followed out of it).
// The input starts at the first volume descriptor (sector 16): the 32 KiB system area before it
// is zeros, which keeps the inputs small.

#include "diskkit/iso9660/ISO9660Image.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("disc.iso", data, size, 1, 16 * 2048);
    expectKitErrorsOnly([&] {
        ISO9660Image image(path);
        int budget = 200;
        std::vector<std::string> files;
        expectKitErrorsOnly([&] {
            image.walk([&](const std::string& p, const ISO9660Image::Entry& e) {
                if (--budget > 0 && !e.isDirectory) {
                    files.push_back(p);
                    expectKitErrorsOnly([&] { (void)image.readFile(e); });
                }
            });
        });
        expectKitErrorsOnly([&] { (void)image.list(""); });
        for (size_t i = 0; i < files.size() && i < 8; ++i) {
            expectKitErrorsOnly([&] {
                if (auto e = image.entry(files[i]))
                    (void)image.readFile(*e);
            });
        }
        expectKitErrorsOnly([&] { (void)image.directoryExists("a/b"); });
        // Odd-sized inputs find links to a folder outside standing in the way.
        const OrvaneFuzz::ContainedTree out("iso-out", size % 2 == 1);
        expectKitErrorsOnly([&] { (void)image.extractTree("", out.path()); });
        out.check();
    });
    return 0;
}
