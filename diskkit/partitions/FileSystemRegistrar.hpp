#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskkit/device/BlockDevice.hpp"

namespace DiskKit {

// Stores an Amiga filesystem handler in the Rigid Disk Block area of a slice, so the Amiga
// can load it at boot: its binary as an LSEG chain, an FSHD block for the DOS type linked into
// the header list, and the RDB's highest used block updated.
namespace FileSystemRegistrar {

struct Result {
    uint32_t fshdLBA = 0;  // the FSHD block now serving the DOS type
    int64_t lsegCount = 0; // LSEG blocks written (0 when nothing was written)
    bool alreadyRegistered = false;
    bool operator==(const Result&) const = default;
};

// The RDSK block must be the first block of the slice. New blocks go after every block in
// use (the RDSK block, the partition chain, every stored partition block of the RDB area,
// linked or not, and the filesystem headers with their code), never into gaps below. Nothing is
// written until the placement is known to fit in the RDB area; the device is synced before
// returning.
Result addFileSystem(BlockDevice& device, int64_t sliceStartLBA, ByteView binary, uint32_t dosType,
                     const std::string& name, std::optional<uint32_t> version, bool replaceExisting);

// The version a "$VER:" marker in the binary names (major << 16 | minor), if any.
std::optional<uint32_t> versionFromBinary(ByteView binary);

} // namespace FileSystemRegistrar
} // namespace DiskKit
