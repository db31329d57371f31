// What the build library makes of a hostile card's tables: the free space a card write may skip
// (FreeSpaceMap), the Amiga disks a card is saved as and the ranges an import copies
// (CardImageReader), and the partitions offered for import (PartitionImageImport). Every range
// stays inside the device, the free ones sorted and apart, and only the kit's and the reader's
// errors come out.

#include "buildkit/inspect/CardImageReader.hpp"
#include "buildkit/inspect/FreeSpaceMap.hpp"
#include "buildkit/inspect/PartitionImageImport.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace BuildKit;
using DiskKit::BlockDevice;

namespace {

void expectWithin(const std::vector<CardImageReader::Region>& regions, int64_t size, bool sortedApart) {
    int64_t end = 0;
    for (const auto& r : regions) {
        if (r.offset < 0 || r.length <= 0 || r.length > size - r.offset)
            __builtin_trap();
        if (sortedApart && r.offset < end)
            __builtin_trap();
        end = r.end();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto path = OrvaneFuzz::scratchFile("card.img", data, size, 512);
    const auto device = BlockDevice::open(path, 512, true);
    const int64_t bytes = device->size();
    OrvaneFuzz::expectKitErrorsOnly([&] {
        const auto layout = FreeSpaceMap::layout(device);
        expectWithin(layout.free, bytes, true);
    });
    OrvaneFuzz::expectKitErrorsOnly([&] {
        for (const auto& disk : CardImageReader::amigaDisks(*device))
            expectWithin(disk.plan.regions, bytes, true);
    });
    // Every partition offered is found again by the copy of the same card: a partitionNotFound
    // here would be a finding.
    try {
        const auto candidates = PartitionImageImport::candidates(*device, "card.img", false);
        OrvaneFuzz::expectKitErrorsOnly(
            [&] { expectWithin(CardImageReader::regions(*device, candidates), bytes, true); });
    } catch (const PartitionImageImport::ImportError&) {
        // No Amiga partition table: nothing to offer.
    }
    return 0;
}
