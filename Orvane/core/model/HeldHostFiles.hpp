#pragma once

#include <filesystem>
#include <memory>

namespace Orvane {

// The files of this computer that the program's windows and its build hold, kept among the file
// holders of the disk kit (diskkit/device/HostFileHolds.hpp), known to every thread and found
// under any name of the file. A file manager write that would delete, move or replace one of
// them, or a folder holding one, is refused before it starts: a window would go on writing into a
// file nobody sees any more, and a build would put its image over what the write left.
namespace HeldHostFiles {

enum class Holder {
    fileManager,     // an image, ADF or LHA archive the file manager has open
    softwareManager, // an image open in Manage Amiga Software
    build,           // the output a build is to replace with its image
};

// Held until the returned object goes. A window holds the file that `path` leads to now (none
// when no file is there); a build holds the name, before its image is there and after it took
// the place of the earlier one.
[[nodiscard]] std::shared_ptr<void> hold(const std::filesystem::path& path, Holder holder);

// Whether `holder` holds the file `file` leads to, under whatever name; for a build, also the
// place `file` names while no file is there.
bool isHeldBy(const std::filesystem::path& file, Holder holder);

// Throws BrowserError::sourceOpenElsewhere when `path` (not followed when it is a link) is a held
// file or a folder with one below it, or is where a build is to put its image.
void requireNotHeld(const std::filesystem::path& path);

} // namespace HeldHostFiles

} // namespace Orvane
