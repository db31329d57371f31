// Builds a sparse card image with the disk kit (an MBR with a FAT32 slot and an Amiga RDB slot
// holding two partitions) and prints its layout as read back from the file.
//
//   card-image-demo [IMAGE]     default: out/demo-card.img under the current folder

#include <cstdio>
#include <filesystem>
#include <string>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"

using namespace VadozIrezEve;

namespace {
// The cast comes before the shift because 2 << 30 does not fit in a 32-bit int.
constexpr int64_t cardBytes = int64_t(2) << 30; // 2 GiB
constexpr uint32_t fatStart = 2048;
constexpr uint32_t fatSectors = 524288; // 256 MiB boot partition
// The RDB slot follows the FAT slot without a gap: 2048 + 524288 = sector 526336, which is 257 MiB
// into the card at 512 bytes a sector.
constexpr uint32_t rdbStart = fatStart + fatSectors;

// Other types share one name; printLayout prints the hexadecimal type next to it, so they can
// still be told apart.
const char* typeName(uint8_t type) {
    switch (type) {
    case MBRPartitionEntry::typeFAT32LBA:
        return "FAT32 (LBA)";
    case MBRPartitionEntry::typeAmigaRDB:
        return "Amiga RDB";
    default:
        return "other";
    }
}

void printLayout(const DiskInfo& info) {
    // Stays 0 for an image without an MBR, where the RDB area begins at the start of the device.
    int64_t slice = 0;
    if (const auto* card = std::get_if<DiskInfo::MbrPlusRDB>(&info.layout)) {
        std::printf("MBR entries:\n");
        for (size_t i = 0; i < card->mbr.partitions.size(); ++i) {
            const auto& e = card->mbr.partitions[i];
            // Empty entries are skipped but still counted, so the printed number is the entry's
            // index in the table.
            if (e.isEmpty())
                continue;
            std::printf("  %zu: type 0x%02X %-11s %s start %10u  sectors %10u  bytes %lld-%lld\n", i,
                        e.partitionType, typeName(e.partitionType), e.isBootable() ? "boot" : "    ",
                        e.lbaStart, e.lbaSectors, static_cast<long long>(e.startByte()),
                        static_cast<long long>(e.endByte()));
        }
        // Partition positions are relative to the slice, so its first sector is kept for
        // deviceByteRange below, which needs it to give positions on the whole card.
        slice = card->mbr.partitions[size_t(card->rdbSlotIndex)].lbaStart;
        std::printf("Rigid Disk Block in MBR entry %d, slice starts at sector %lld\n", card->rdbSlotIndex,
                    static_cast<long long>(slice));
    } else {
        std::printf("Pure Rigid Disk Block image\n");
    }
    const auto& rdb = info.rdb();
    std::printf("RDB: %u cylinders x %u heads x %u sectors, %u-byte blocks, vendor \"%s\", product \"%s\"\n",
                rdb.cylinders, rdb.heads, rdb.sectors, rdb.blockSize, rdb.diskVendor.c_str(),
                rdb.diskProduct.c_str());
    std::printf("Partitions:\n");
    for (const auto& p : rdb.partitionBlocks) {
        // The end of the range is exclusive, hence the 1 subtracted for printing. The shift by 20
        // rounds down to whole MiB: 1572864 bytes print as 1 MiB.
        auto range = p.deviceByteRange(slice);
        std::printf("  %-6s %-6s cylinders %5u-%-5u  bytes %lld-%lld (%lld MiB)%s\n", p.driveName.c_str(),
                    p.dosTypeFormatted().c_str(), p.lowCyl, p.highCyl, static_cast<long long>(range.start),
                    static_cast<long long>(range.end - 1), static_cast<long long>(range.size() >> 20),
                    p.isBootable() ? "  bootable" : "");
    }
}
} // namespace

int main(int argc, char** argv) {
    std::filesystem::path image = argc > 1 ? std::filesystem::path(argv[1]) : "out/demo-card.img";
    try {
        // A bare file name such as card.img has an empty parent path, and there is no folder to
        // create for it.
        if (image.has_parent_path())
            std::filesystem::create_directories(image.parent_path());
        PartitionSpec system{"DH0", KnownDosType::dos3, 400, true, 0};
        PartitionSpec work{"DH1", KnownDosType::pfs3, 0};
        DiskBuilder::build(image, cardBytes,
                           DiskLayout::mbrPlusRDB(fatStart, fatSectors, rdbStart, {system, work}));
        std::printf("Built %s (%lld bytes, sparse)\n\n", image.string().c_str(),
                    static_cast<long long>(cardBytes));
        // The image is opened again from disk, so the printout shows what was written and not the
        // values passed to the builder.
        printLayout(DiskImage::open(image));
    } catch (const std::exception& e) {
        // Failures to create the folder, build the image or read it back all end here, with exit
        // status 1.
        std::fprintf(stderr, "card-image-demo: %s\n", e.what());
        return 1;
    }
    return 0;
}
