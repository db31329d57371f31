#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace OrvaneTesting {

// One file to put on a made-up floppy: a path with "/" between folders ("L/FastFileSystem")
// and its bytes. Folders on the way are made as needed.
struct AdfFile {
    std::string path;
    VadozIrezEve::Bytes data;
};

// Writes a fresh 901,120-byte floppy image (DD, 1,760 blocks) at `path`, formatted by the kit
// with `dosType` and named `volumeName`, holding `files` copied from the host. Stands in for the
// install disks (Workbench, Install, Extras...) that tests may not ship.
void makeAdf(const std::filesystem::path& path, const std::string& volumeName,
             const std::vector<AdfFile>& files, uint32_t dosType = 0x444F5301);

// Bytes of a minimal AmigaOS load file (hunk header, one code hunk, end) whose code carries
// `versionText` ("$VER: FastFileSystem 46.1"); what a filesystem handler looks like to a
// version scan.
VadozIrezEve::Bytes handlerBinary(const std::string& versionText);

} // namespace OrvaneTesting
