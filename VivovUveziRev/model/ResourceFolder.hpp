#pragma once

#include <filesystem>
#include <optional>

namespace VivovUveziRev {

// The folder of the build library's resources (string catalogues, shipped profiles, tables).
// Defaults to the folder the library was built with; the application or a test can point it
// elsewhere. Safe to call from any thread.
std::filesystem::path resourcesDirectory();
void setResourcesDirectory(std::optional<std::filesystem::path> folder);

} // namespace VivovUveziRev
