// The image inspector's summary of an image file chosen for writing to a card (parseImage) and
// the free space it then reads of each partition it can open, as the window does. parseImage runs
// on a thread of its own that nothing catches on: any exception out of it is a finding, as is any
// error but the kit's out of the free-space read. The summary must hold together: it names the
// file and its size, lists partitions only with the geometry of their table, and the percentage
// of free space shown for a volume whose free bytes lie within its size is between 0 and 100.

#include <cstdlib>

#include "Orvane/core/cardread/ImageInspection.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace Orvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("image.hdf", data, size);
    const auto outcome = parseImage(path);
    const auto* parsed = std::get_if<ImageParseResult>(&outcome);
    if (!parsed)
        return 0;
    const ImageInspection& inspection = parsed->inspection;
    if (inspection.fileName != "image.hdf" || inspection.fileSizeBytes != int64_t(size))
        std::abort();
    if (!inspection.geometry && !inspection.partitions.empty())
        std::abort();
    for (const auto& partition : inspection.partitions) {
        if (!partition.mountable)
            continue;
        OrvaneFuzz::expectKitErrorsOnly([&] {
            auto device = DiskKit::BlockDevice::open(path, 512, true);
            auto volume = DiskKit::openAmigaVolume(device, partition.name, parsed->sliceStartLBA, false);
            const auto info = volume->volumeInfo();
            if (partition.sizeBytes) {
                const auto percent = freePercent(info.freeBytes, *partition.sizeBytes);
                if (percent && info.freeBytes >= 0 && info.freeBytes <= *partition.sizeBytes &&
                    (*percent < 0 || *percent > 100))
                    std::abort();
            }
        });
    }
    return 0;
}
