#pragma once

#include <filesystem>
#include <string>

namespace DiskKit {

class AmigaVolumeOperations;

// Writes the UAE sidecar of every file below `amigaPath` whose protection is not 0, into a host
// folder that already holds that tree as extracted by the volume: each sidecar lands beside its
// host file (matched without regard to case), written atomically. Directories get none. The
// walk stays inside `hostURL`: names are mapped to host names the way extraction maps them and
// symbolic links are never followed. The first failure ends the walk; sidecars already written
// stay.
void writeUaeSidecars(AmigaVolumeOperations& volume, const std::string& amigaPath,
                      const std::filesystem::path& hostURL);

// The volume's extraction, then (when asked and the extraction succeeded) the sidecars.
void extractToHost(AmigaVolumeOperations& volume, const std::string& amigaPath,
                   const std::filesystem::path& hostURL, bool writeUaeMetadata);

// A host copy that leaves any sidecars beside the files as plain files.
void copyFromHost(AmigaVolumeOperations& volume, const std::filesystem::path& hostURL,
                  const std::string& amigaPath);

} // namespace DiskKit
