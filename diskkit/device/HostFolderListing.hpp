#pragma once

#include <dirent.h>

#include <string>
#include <vector>

namespace DiskKit {

// One entry of a host folder, as the folder's listing tells it (no system call per entry).
struct HostFolderEntry {
    std::string name;
    // A plain file or a folder, not a link to one; neither when the listing does not say.
    bool file = false;
    bool folder = false;
};

// The entries of an open host folder, without "." and "..", in the folder's own order; only an
// entry whose type the listing does not give costs a lookup (which does not follow a link).
// `path` names the folder in errors: std::filesystem::filesystem_error when it cannot be listed.
std::vector<HostFolderEntry> listHostFolder(DIR* folder, const std::string& path);
// The same for the folder at `path`.
std::vector<HostFolderEntry> listHostFolder(const std::string& path);

} // namespace DiskKit
