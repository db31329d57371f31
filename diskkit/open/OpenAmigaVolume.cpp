/*
 * Opens a volume through three overloads that feed each other: the path form opens the image and
 * calls the name form, which resolves the slice, scans its RDB and hands the matching block to the
 * form that picks the filesystem class. A name that matches no searched block ends in
 * partitionNotFound.
 */
#include "diskkit/open/OpenAmigaVolume.hpp"

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RdbSlice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"

namespace DiskKit {

AmigaVolumePtr openAmigaVolume(const BlockDevicePtr& device, const std::string& partitionName,
                               std::optional<int64_t> sliceStartLBA, bool includeUnlinked) {
    const int64_t slice = resolveRDBSliceLBA(*device, sliceStartLBA);
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, slice);
    std::vector<PartitionBlock> unlinked;
    if (includeUnlinked) {
        unlinked = rdb.unlinkedPartitions(*device, slice);
    }
    // Points into rdb.partitionBlocks or unlinked, which is why unlinked is declared outside the
    // if: both must live until the final call. The first match wins, so of two linked partitions
    // named DH0 the earlier in the list is opened.
    const PartitionBlock* match = nullptr;
    for (const auto& partition : rdb.partitionBlocks) {
        if (partition.driveName == partitionName) {
            match = &partition;
            break;
        }
    }
    if (!match) {
        for (const auto& partition : unlinked) {
            if (partition.driveName == partitionName) {
                match = &partition;
                break;
            }
        }
    }
    if (!match) {
        throw AmigaDiskError::partitionNotFound(partitionName);
    }
    return openAmigaVolume(device, *match, slice);
}

AmigaVolumePtr openAmigaVolume(const BlockDevicePtr& device, const PartitionBlock& partition,
                               int64_t sliceStartLBA) {
    if (KnownDosType::isPFS3(partition.dosType)) {
        return std::make_shared<PFS3Volume>(device, sliceStartLBA, partition);
    }
    // Whatever isPFS3 rejects lands here, so an unfamiliar DOS type is not refused by this
    // function.
    return std::make_shared<FFSFileSystem>(device, sliceStartLBA, FFSPartition::from(partition));
}

AmigaVolumePtr openAmigaVolume(const std::filesystem::path& imageURL, const std::string& partitionName,
                               std::optional<int64_t> sliceStartLBA, bool readOnly, bool includeUnlinked) {
    return openAmigaVolume(BlockDevice::open(imageURL, 512, readOnly), partitionName, sliceStartLBA,
                           includeUnlinked);
}

} // namespace DiskKit
