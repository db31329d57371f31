#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace DiskKit {

// Opens the partition whose drive name is exactly `partitionName` (case-sensitive) in the Rigid
// Disk Block at the slice (given, or found from the MBR), as PFS3 or FFS/OFS by its DOS type.
// With `includeUnlinked`, partition blocks that are not linked into the RDB are searched after
// the linked ones.
AmigaVolumePtr openAmigaVolume(const BlockDevicePtr& device, const std::string& partitionName,
                               std::optional<int64_t> sliceStartLBA = std::nullopt,
                               bool includeUnlinked = false);

// The volume of one partition block as read from the table (two partitions may share a drive
// name on a damaged or foreign disk; each still opens as itself).
struct PartitionBlock;
AmigaVolumePtr openAmigaVolume(const BlockDevicePtr& device, const PartitionBlock& partition,
                               int64_t sliceStartLBA);

// Same on an image file, opened with 512-byte blocks; the volume owns the only device reference.
AmigaVolumePtr openAmigaVolume(const std::filesystem::path& imageURL, const std::string& partitionName,
                               std::optional<int64_t> sliceStartLBA, bool readOnly,
                               bool includeUnlinked = false);

} // namespace DiskKit
