/*
 * Walks an image's partition tables and describes each partition that the image's end cuts
 * through, with one helper testing byte ranges for both table kinds.
 */
#include "Orvane/core/cardwrite/CutOffPartitions.hpp"

#include "buildkit/model/Localization.hpp"
#include "diskkit/partitions/DiskImage.hpp"

namespace Orvane {

using BuildKit::localized;

std::vector<std::string> cutOffPartitions(DiskKit::BlockDevice& image, int64_t imageBytes) {
    constexpr int64_t sector = 512;
    std::vector<std::string> lines;
    // `end` is exclusive: a partition ending exactly at the image's end is not noted, nor is one
    // starting there. The image's size is rounded up to whole sectors: 1,000,000 bytes are 1953
    // sectors and 64 bytes, so its last sector, counted from 0, is 1953.
    auto note = [&](const std::string& name, int64_t start, int64_t end) {
        if (start < imageBytes && end > imageBytes)
            lines.push_back(localized("%@ runs past the end of the image (to sector %@; the image ends at "
                                      "sector %@): it is written as far as the image holds it",
                                      {name, std::to_string(end / sector - 1),
                                       std::to_string((imageBytes + sector - 1) / sector - 1)}));
    };
    try {
        const DiskKit::DiskTables tables = DiskKit::DiskImage::walk(image);
        if (tables.mbr)
            for (size_t k = 0; k < tables.mbr->partitions.size(); ++k) {
                // Empty entries are skipped but still counted, so the name gives the entry's place
                // in the table, from 1.
                const auto& entry = tables.mbr->partitions[k];
                if (entry.partitionType != 0 && entry.lbaSectors > 0)
                    note(localized("Partition %@ of the MBR", {std::to_string(k + 1)}),
                         int64_t(entry.lbaStart) * sector,
                         (int64_t(entry.lbaStart) + entry.lbaSectors) * sector);
            }
        for (const auto& slice : tables.slices)
            for (const auto& partition : slice.partitions)
                if (partition.range)
                    note(localized("%@ of the Rigid Disk Block at block %@",
                                   {partition.block.driveName, std::to_string(slice.startLBA)}),
                         partition.range->start, partition.range->end);
    } catch (const std::exception&) {
        // Tables that cannot be read name no partition.
    }
    // Also empty when the walk throws, so unreadable tables do not stop the caller.
    return lines;
}

} // namespace Orvane
