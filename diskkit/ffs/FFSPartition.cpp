/*
 * Copies the layout fields out of a partition block unchanged, a sizeBlock of 0 included, since
 * deviceBlockBytes gives that its meaning; the result keeps no reference to the block.
 */
#include "diskkit/ffs/FFSPartition.hpp"

#include "diskkit/partitions/PartitionBlock.hpp"

namespace DiskKit {

FFSPartition FFSPartition::from(const PartitionBlock& partition) {
    FFSPartition result;
    result.driveName = partition.driveName;
    result.dosType = partition.dosType;
    result.sizeBlock = partition.sizeBlock;
    result.surfaces = partition.surfaces;
    result.blocksPerTrack = partition.blocksPerTrack;
    result.sectors = partition.sectors;
    result.reserved = partition.reserved;
    result.lowCyl = partition.lowCyl;
    result.highCyl = partition.highCyl;
    return result;
}

} // namespace DiskKit
