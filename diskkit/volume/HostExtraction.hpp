#pragma once

#include <filesystem>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace VadozIrezEve {

// Writing an Amiga tree into a host folder, the same way for every Amiga filesystem: nothing may
// land outside the target folder, and no symbolic link in it is followed.

// Amiga names may hold characters a host path cannot: "/" and NUL become "_", and the names
// "", "." and ".." get a "_" in front, so nothing can climb out of the extraction folder.
std::string hostSafeName(const std::string& amigaName);

// Creates the folder with its parents; refuses when the folder itself is a symbolic link.
void makeHostFolder(const std::filesystem::path& path);

// Creates or replaces the file without following a symbolic link at its last component.
void writeHostFile(const std::filesystem::path& path, ByteView data);

} // namespace VadozIrezEve
