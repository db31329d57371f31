#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>

#include "diskkit/device/ByteFields.hpp"

namespace VadozIrezEve {

// Refuses, before anything opens it, an input that cannot be read as a file: a missing path, a
// folder, or a FIFO, socket or terminal (opening or reading those would block for ever, or
// never end). Regular files and disk devices pass. Throws AmigaDiskError::cannotOpen naming
// the path and the cause.
void requireFileInput(const std::filesystem::path& path);

// The whole content of an input file, after requireFileInput, opened read-only. A file larger
// than `maxBytes` is refused before any of it is read (AmigaDiskError::cannotOpen giving both
// sizes), so a huge or endless input cannot fill the memory; a failing read throws
// AmigaDiskError::readFailed.
Bytes readFileInput(const std::filesystem::path& path,
                    uint64_t maxBytes = std::numeric_limits<uint64_t>::max());

} // namespace VadozIrezEve
