#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/packages/DiskDefaults.hpp"

namespace BuildKit {

class FullBuildContext;

namespace DiskIcons {

// Which volume an icon is picked for.
enum class IconRole { system, work, emu68Boot };

// The icon file for a volume in an icon source folder (an extracted icon ADF, the assets' icons):
// the role's fixed names first ("DH0_Disk.info", "SystemDisk/disk.info", ... ), then a search of
// the whole tree (sorted by path, links never followed) for a name that ends in "disk.info" and
// names the role ("dh0" or "system"; "dh1" or "work"; "sd0" or "boot"), which for the work and
// boot roles a "def_harddisk.info" anywhere comes before; last, for those two roles, the folder's
// own "Disk.info". Nothing when none fits; every problem is an empty result.
std::optional<std::filesystem::path> pickIcon(IconRole role, const std::filesystem::path& folder);

// The folder joined with the first name that is a regular file there, or nothing.
std::optional<std::filesystem::path> firstExistingFile(const std::vector<std::string>& names,
                                                       const std::filesystem::path& folder);

// A host copy of the system's own hard-disk icon ("Prefs/Env-Archive/Sys/def_harddisk.info", else
// the boot partition's "Disk.info") as tag + "-system-harddisk.info" in the staging folder.
std::optional<std::filesystem::path> systemHarddiskIcon(FullBuildContext& context, const std::string& tag);

// Where a volume icon goes: an Amiga partition by name, or the FAT boot partition (MBR slot 0).
struct VolumeTarget {
    std::optional<std::string> partition; // nothing: the FAT boot partition
};

// Writes `source` as the volume's "Disk.info": a staged copy with the geometry and the disk type
// applied, or the source unpatched when a value of the geometry does not apply or the staged copy
// cannot be made for a reason other than a failing disk. A disk that fails or is full while the
// copy is staged, and failures to open or write the volume, are thrown.
void installVolumeIcon(FullBuildContext& context, const std::filesystem::path& source,
                       const Geometry& geometry, const VolumeTarget& target);

} // namespace DiskIcons

} // namespace BuildKit
