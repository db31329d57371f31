#pragma once

#include <filesystem>

#include "buildkit/model/Emu68Types.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "diskkit/device/BlockDevice.hpp"

namespace BuildKit::Emu68Update {

// Replaces the card's Emu68 with `release`, keeping the old boot files in "Emu68Backup" first.
// Everything that can be checked is checked before the first write (the bundle, its names on
// FAT, free space, the new config.txt). A card whose earlier update did not finish is refused.
// A pulled plug at any point leaves the old boot files intact, the update complete, or a card
// that refuses updates until it is restored.
void apply(const Emu68Release& release, const DiskKit::BlockDevicePtr& device,
           const Emu68Installation& installed, PiStormBoard board, const std::filesystem::path& workDir,
           const BuildLog& log);

// Puts the Emu68 kept in "Emu68Backup" back (boot files, overlays, VideoCore.card and record)
// and removes the backup. Throws Emu68UpdateError::noBackup when there is no usable backup.
void restore(const DiskKit::BlockDevicePtr& device, const std::filesystem::path& workDir,
             const BuildLog& log);

// Root files of the boot partition that belong to Emu68 and go into the backup.
bool isBackedUpBootFile(const std::string& name);

} // namespace BuildKit::Emu68Update
