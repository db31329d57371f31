// Container inspection for previews: list an archive into a tree, summarise it, render the text;
// then the same bytes as a floppy and as a hard-disk or card image, as their previews read them.

#include "diskkit/preview/PreviewContainerLister.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("archive.lha", data, size);
    OrvaneFuzz::expectKitErrorsOnly([&] {
        const PreviewListing listing = PreviewContainerLister::listArchive(path, 500);
        const PreviewInfo info = PreviewContainerLister::summarize(path, listing, int64_t(size));
        for (const auto& p : info.partitions)
            (void)p.usedBytes();
        (void)listing.plainText();
        (void)listing.summaryText();
    });
    for (const char* name : {"floppy.adf", "disk.hdf"}) {
        const auto image = OrvaneFuzz::scratchFile(name, data, size, 512);
        OrvaneFuzz::expectKitErrorsOnly([&] {
            const PreviewInfo info = PreviewContainerLister::inspect(image, 500, 8);
            for (const auto& p : info.partitions)
                (void)p.usedBytes();
        });
    }
    return 0;
}
