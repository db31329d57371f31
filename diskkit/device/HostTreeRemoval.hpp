#pragma once

#include <filesystem>
#include <system_error>

namespace DiskKit {

// Removes a file, link or folder tree of the host. Follows no symbolic link: a link is removed
// itself, never what it points at, also when a folder is swapped for one while the removal runs.
// The first failure stops it and is thrown (std::filesystem::filesystem_error); what was removed
// before stays removed. A path that does not exist is nothing to do.
void removeHostTree(const std::filesystem::path& path);
// The same with the failure in `error` (cleared on success), as std::filesystem's calls take one.
void removeHostTree(const std::filesystem::path& path, std::error_code& error) noexcept;

} // namespace DiskKit
