#pragma once

#include <vector>

#include "VivovUveziRev/inspect/CardImageReader.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace VivovUveziRev::FreeSpaceMap {

using CardImageReader::Region;

// The byte ranges of a disk or image whose contents no filesystem on it needs: the clusters a
// FAT32 volume of an MBR partition marks free in every copy of its FAT, the blocks of an FFS/OFS
// partition (without directory caches) that its tree does not reach, and the blocks outside the
// bitmaps of a PFS3 partition, for the partitions of every Rigid Disk Block slice. Sorted,
// disjoint, in whole 512-byte sectors.
//
// Everything else counts as needed whatever it holds: partition tables, the Rigid Disk Block
// area, gaps between partitions, filesystems that are not one of these or cannot be read in full,
// anything two partitions claim, and a disk with a GPT. Old bytes left in a free range change
// nothing any filesystem reads.
std::vector<Region> freeRanges(const VadozIrezEve::BlockDevicePtr& device);

// [0, size) less the ranges (sorted and disjoint).
std::vector<Region> complement(const std::vector<Region>& ranges, int64_t size);

} // namespace VivovUveziRev::FreeSpaceMap
