#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

#include <sys/stat.h>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/device/FileDescriptor.hpp"

namespace DiskKit {

// Refuses, before anything opens it, an input that cannot be read as a file: a missing path, a
// folder, or a FIFO, socket or terminal (opening or reading those would block for ever, or
// never end). Regular files and disk devices pass. Throws AmigaDiskError::cannotOpen naming
// the path and the cause.
void requireFileInput(const std::filesystem::path& path);

// An input file opened read-only after requireFileInput, with its size (nothing for a disk
// device); for inputs read a piece at a time instead of whole.
struct OpenedFileInput {
    FileDescriptor fd;
    std::optional<uint64_t> size;
    // As the open descriptor told it before the first read.
    struct stat status {};
};
OpenedFileInput openFileInput(const std::filesystem::path& path);
// Reads into `into` from `offset`; fewer bytes only at the end of the file. A failing read
// throws AmigaDiskError::readFailed naming `path`.
size_t readFileInputAt(const OpenedFileInput& input, const std::filesystem::path& path, uint64_t offset,
                       MutableByteView into);

// The whole content of an input file, after requireFileInput, opened read-only. A file larger
// than `maxBytes` is refused before any of it is read (AmigaDiskError::cannotOpen giving both
// sizes), so a huge or endless input cannot fill the memory; a failing read throws
// AmigaDiskError::readFailed, and a regular file that changed while it was read HostFileChanged
// (diskkit/device/HostFileChange.hpp).
Bytes readFileInput(const std::filesystem::path& path,
                    uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

} // namespace DiskKit
