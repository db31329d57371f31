#pragma once

#include <filesystem>

namespace DiskKit {

// Removes a file, link or folder tree of the host. Follows no symbolic link: a link is removed
// itself, never what it points at, also when a folder is swapped for one while the removal runs.
// The first failure stops it and is thrown (std::filesystem::filesystem_error); what was removed
// before stays removed. A path that does not exist is nothing to do.
void removeHostTree(const std::filesystem::path& path);

} // namespace DiskKit
