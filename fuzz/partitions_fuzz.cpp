// MBR parsing, RDB scan (with unlinked partitions), single-partition plans, the walk of the
// tables every reader of them asks (whose answer must hold together) and the disk-image probe,
// then opening each partition the RDB names, and the preview's listing, on a hostile disk image.

#include <variant>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/MBRPartitionTable.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/partitions/SinglePartitionRDB.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "fuzz/FuzzSupport.hpp"

using namespace DiskKit;
using OrvaneFuzz::expectKitErrorsOnly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView input(data, size);
    // first(512) needs at least that many bytes in the span, so a shorter input skips the direct
    // MBR checks and goes straight to the device.
    if (size >= 512) {
        (void)MBRPartitionTable::hasSignature(input);
        expectKitErrorsOnly([&] {
            const auto mbr = MBRPartitionTable::parse(input.first(512));
            (void)mbr.bootablePartitions();
            (void)mbr.firstIndexOfType(MBRPartitionEntry::typeAmigaRDB);
            for (const auto& p : mbr.partitions)
                (void)p.liesWithin(int64_t(size));
        });
    }

    const auto path = OrvaneFuzz::scratchFile("disk.img", data, size, 512);
    // The one read-only device serves the stages below. Each stage has its own wrapper, so a kit
    // error in one does not keep the next from running.
    auto device = BlockDevice::open(path, 512, true);

    expectKitErrorsOnly([&] {
        const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, 0);
        (void)rdb.unlinkedPartitions(*device, 0);
        (void)rdb.findPartition("DH0");
        for (const auto& p : rdb.partitionBlocks)
            (void)rdb.byteOffset(p.lowCyl);
    });
    expectKitErrorsOnly([&] { (void)SinglePartitionRDB::plans(*device, 0); });

    expectKitErrorsOnly([&] {
        const DiskTables tables = DiskImage::walk(*device, true);
        // A walk that returns must give at least one slice and a whole first sector. The trap is
        // no exception, so the wrapper cannot swallow it.
        if (tables.slices.empty() || tables.firstSector.size() < 512)
            __builtin_trap();
        // The bound is the input's own size: with 1024 bytes of input, a start at byte 512 passes
        // and one at 1024 traps.
        for (const size_t slot : tables.fat32Slots())
            if (tables.mbr->partitions.at(slot).startByte() >= int64_t(size))
                __builtin_trap(); // a FAT32 volume that starts past the end
        for (const auto& slice : tables.slices) {
            // Equal answers mean both or neither are set; a slice must hold either its RDB or the
            // reason there is none.
            if (slice.rdb.has_value() == slice.failure.has_value())
                __builtin_trap();
            // The same either-or holds for a partition's place. An empty range (end equal to
            // start) is accepted, a reversed one is not.
            for (const auto& p : slice.partitions)
                if (p.range.has_value() == p.unplaced.has_value() ||
                    (p.range && p.range->end < p.range->start))
                    __builtin_trap();
        }
    });

    expectKitErrorsOnly([&] {
        const DiskInfo info = DiskImage::open(path);
        int64_t slice = 0;
        // The slice stays 0 unless the RDB lies behind an MBR; then its slot's first block is the
        // base for the calls below.
        if (const auto* both = std::get_if<DiskInfo::MbrPlusRDB>(&info.layout)) {
            slice = both->mbr.partitions.at(size_t(both->rdbSlotIndex)).lbaStart;
            // The inner wrapper keeps a failed plan from skipping the partitions below.
            expectKitErrorsOnly([&] { (void)SinglePartitionRDB::plans(*device, slice); });
        }
        std::vector<std::string> names;
        for (const auto& p : info.rdb().partitionBlocks)
            names.push_back(p.driveName);
        for (const auto& p : info.rdb().unlinkedPartitions(*device, slice))
            names.push_back(p.driveName);
        // At most four names are opened, linked partitions first, so a long list cannot stretch
        // the run: of six names, the last two are left out.
        for (size_t i = 0; i < names.size() && i < 4; ++i) {
            expectKitErrorsOnly([&] {
                auto volume = openAmigaVolume(device, names[i], slice, true);
                (void)volume->listEntries("");
            });
        }
    });
    expectKitErrorsOnly([&] { (void)PreviewContainerLister::listDiskImage(path, 200, 4); });
    return 0;
}
