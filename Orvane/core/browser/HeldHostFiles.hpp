#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace Orvane {

// The files of this computer that a window holds open as a source (an image, an ADF or an LHA
// archive in the file manager, an image in Manage Amiga Software), known to every thread. A file
// manager write that would delete, move or replace one of them, or a folder holding one, is
// refused before it starts: the window would go on writing into a file nobody sees any more.
namespace HeldHostFiles {

// Held until the returned object goes. `where` names the window ("the Amiga File Manager").
// A path that names no file holds nothing.
std::shared_ptr<void> hold(const std::filesystem::path& file, const std::string& where);

// Throws BrowserError::sourceOpenElsewhere when `path` (not followed when it is a link) is a held
// file or a folder with one below it.
void requireNotHeld(const std::filesystem::path& path);

} // namespace HeldHostFiles

} // namespace Orvane
