#pragma once

#include <optional>
#include <string>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace BuildKit::VolumeFiles {

// Files of imported systems that are read whole (scripts, version files, small libraries) are
// never this large on a real system; a larger one counts as unreadable instead of filling memory.
inline constexpr int64_t maxReadBytes = 4 * 1024 * 1024;

// The first entry of a directory ("" for the root) whose name equals `name` ignoring letter
// case; a directory that cannot be listed counts as empty.
std::optional<DiskKit::AmigaVolumeEntry> entry(DiskKit::AmigaVolumeOperations& volume,
                                               const std::string& directory, const std::string& name);
// The same among the entries that are not directories.
std::optional<DiskKit::AmigaVolumeEntry> fileEntry(DiskKit::AmigaVolumeOperations& volume,
                                                   const std::string& directory, const std::string& name);

// The whole file, or none when it is larger than maxReadBytes or cannot be read.
std::optional<DiskKit::Bytes> readSmallFile(DiskKit::AmigaVolumeOperations& volume, const std::string& path);

std::string joined(const std::string& directory, const std::string& name);
bool equalIgnoringCase(const std::string& a, const std::string& b);

} // namespace BuildKit::VolumeFiles
