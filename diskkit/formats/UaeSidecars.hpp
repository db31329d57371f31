#pragma once

#include <filesystem>
#include <string>

#include "diskkit/volume/AmigaVolumeOperations.hpp"

namespace VadozIrezEve {

// UAE metadata for trees moved between an Amiga volume and a host folder: the attributes a host
// file system cannot hold go into a ".uaem" sidecar beside each file.

// Writes the sidecars of a tree already extracted from `amigaPath` ("" is the root) into
// `hostURL`. Files with protection 0 and directories get none; a host name that differs from
// the Amiga name only in case gets its sidecar under the host spelling. Each sidecar replaces
// an existing one atomically. The first listing or write failure ends the walk and is thrown;
// sidecars already written stay.
void writeUaeSidecars(AmigaVolumeOperations& volume, const std::string& amigaPath,
                      const std::filesystem::path& hostURL);

// The volume's extraction, then (when asked and the extraction succeeded) its sidecars.
void extractToHost(AmigaVolumeOperations& volume, const std::string& amigaPath,
                   const std::filesystem::path& hostURL, bool writeUaeMetadata);

// A host copy that leaves any sidecars beside the files as plain files.
void copyFromHost(AmigaVolumeOperations& volume, const std::filesystem::path& hostURL,
                  const std::string& amigaPath);

} // namespace VadozIrezEve
