#pragma once

#include <filesystem>
#include <optional>

namespace BuildKit {

// The folder of the build library's resources (string catalogues, shipped profiles, tables).
// Defaults to the folder the library was built with, or, in a build made for installing, to
// installedDataDirectory(); the application or a test can point it elsewhere. Safe to call from
// any thread.
std::filesystem::path resourcesDirectory();
void setResourcesDirectory(std::optional<std::filesystem::path> folder);

// The installed program's shared files: share/orvane beside the folder of the running executable
// (/usr/bin/Orvane reads /usr/share/orvane), wherever the package's prefix put it.
std::filesystem::path installedDataDirectory();

} // namespace BuildKit
