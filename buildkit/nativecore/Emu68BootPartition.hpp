#pragma once

#include <filesystem>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::Emu68Boot {

// Copies the file at `path` of the FAT boot partition (MBR slot 0) of the image or card to the
// host file `destination`. False when there is no image, no FAT boot partition or no such file;
// a boot partition the host fails to open or read throws.
bool copyFATFile(const std::filesystem::path& image, const std::string& path,
                 const std::filesystem::path& destination);

// The Latin-1 bytes of a text meant for the boot partition file `fileName`. A character outside
// Latin-1 throws NativeBuildEngineError::buildFailed naming the file.
DiskKit::Bytes checkBootPartitionText(const std::string& text, const std::string& fileName);

// "==> FAT: Installed user Kickstart ROM <file name> as kick.rom", localised.
std::string kickstartInstalledMessage(const std::filesystem::path& kickstartPath);

// Removes a staging file or folder (a symbolic link itself, never what it points to); errors
// are ignored.
void discardStage(const std::filesystem::path& path);

} // namespace BuildKit::Emu68Boot
