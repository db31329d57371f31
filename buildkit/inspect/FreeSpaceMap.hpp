#pragma once

#include <string>
#include <vector>

#include "buildkit/inspect/CardImageReader.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace BuildKit::FreeSpaceMap {

using CardImageReader::Region;

// The byte ranges of a disk or image whose contents no filesystem on it needs: the clusters a
// FAT32 volume of an MBR partition marks free in every copy of its FAT, the blocks of an FFS/OFS
// partition (without directory caches) that its tree does not reach, and the blocks outside the
// bitmaps of a PFS3 partition, for the partitions of every Rigid Disk Block slice; and, where the
// disk's tables can be trusted (an MBR whose entries are sound, or a Rigid Disk Block on a disk
// without an MBR), the space outside every partition they list: past the last one, between them,
// and inside an RDB slice around its Amiga partitions. Sorted, disjoint, in whole 512-byte
// sectors.
//
// Everything else counts as needed whatever it holds: the space before the first partition (the
// tables, a boot loader), each RDB slice's Rigid Disk Block area, filesystems that are not one of
// these or cannot be read in full, anything two partitions claim (a volume inside another
// partition that is not its RDB slice included), a disk with a GPT, and a disk whose first
// sector is no sound table. Old bytes left in a free range change nothing any filesystem reads.
std::vector<Region> freeRanges(const DiskKit::BlockDevicePtr& device);

// What one walk of a disk's tables finds.
struct Layout {
    // As freeRanges; none when the filesystems were not read.
    std::vector<Region> free;
    // Byte 0 and the first byte of every partition its MBR and Rigid Disk Blocks list, sorted.
    std::vector<int64_t> partitionStarts;
    // Why space that could have been free is not, naming the table and its entries: "partition 1
    // of the MBR (sectors 2048–10239) and partition 2 of the MBR (sectors 10239–18430) overlap:
    // the space outside the partitions is written too".
    std::vector<std::string> keptBecause;
};
// `readFilesystems` false: the tables alone, for the partition starts.
Layout layout(const DiskKit::BlockDevicePtr& device, bool readFilesystems = true);

// [0, size) less the ranges (sorted and disjoint).
std::vector<Region> complement(const std::vector<Region>& ranges, int64_t size);

} // namespace BuildKit::FreeSpaceMap
