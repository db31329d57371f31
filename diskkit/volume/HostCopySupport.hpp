#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace VadozIrezEve {

class AmigaDiskError;

// What every Amiga filesystem's host copy does alike.

// Tells the user on stderr that one host item was left out, and why.
void reportHostCopySkip(const std::string& name, const std::string& why);

// Errors that must end a host copy at once: the volume itself is full or failing. Everything
// else is collected as a skipped item and the copy goes on.
bool stopsHostCopy(const AmigaDiskError& error);

// The whole host file; std::filesystem::filesystem_error when it cannot be opened or read.
Bytes readHostFileToCopy(const std::filesystem::path& path);

// Protection for a host file without a UAE sidecar: an executable host file that is not an
// Amiga program gets the script bit; everything else none.
uint32_t protectionFromHost(const std::filesystem::path& path, ByteView data);
// The same from the file's st_mode, for a copy that has already looked at the file.
uint32_t protectionFromHostMode(uint32_t hostMode, ByteView data);

} // namespace VadozIrezEve
