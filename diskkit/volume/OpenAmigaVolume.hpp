#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace VadozIrezEve {

struct PartitionBlock;

// Opens the partition whose drive name is exactly `partitionName` (case-sensitive) in the Rigid
// Disk Block at the slice (given, or found from the MBR), as PFS3 or FFS/OFS by its DOS type.
// With `includeUnlinked`, partition blocks that are not linked into the RDB are searched after
// the linked ones.
AmigaVolumePtr openAmigaVolume(const BlockDevicePtr& device, const std::string& partitionName,
                               std::optional<int64_t> sliceStartLBA = std::nullopt,
                               bool includeUnlinked = false);

// Same on an image file, opened with 512-byte blocks; the volume owns the only device reference.
AmigaVolumePtr openAmigaVolume(const std::filesystem::path& imageURL, const std::string& partitionName,
                               std::optional<int64_t> sliceStartLBA, bool readOnly,
                               bool includeUnlinked = false);

// The PFS3 filesystem plugs in here: openAmigaVolume hands it every partition whose DOS type is
// a PFS3 type, with the device, the slice start and the matched partition block. Until an
// opener is installed such partitions fail with unsupportedOperation. Installing replaces the
// previous opener; an empty function removes it.
using PFS3VolumeOpener = std::function<AmigaVolumePtr(const BlockDevicePtr& device, int64_t sliceStartLBA,
                                                      const PartitionBlock& partition)>;
void setPFS3VolumeOpener(PFS3VolumeOpener opener);
const PFS3VolumeOpener& pfs3VolumeOpener();

} // namespace VadozIrezEve
