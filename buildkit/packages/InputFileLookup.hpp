#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace BuildKit {

// The host file to read for an input table a user may replace with a copy of their own: the
// user's folder first (when `directory` is not empty), then "InputFiles" beside the assets
// folder, "InputFiles" and "AmigaFiles/InputFiles" inside it, and the assets folder itself. In
// each folder the name as given is tried, then the name with a lower-case extension. The first
// regular file wins; nothing when there is none. Never throws; nothing is read or changed.
std::optional<std::filesystem::path> locateInputFile(const std::string& named, const std::string& directory,
                                                     const std::filesystem::path& assetsRoot);

} // namespace BuildKit
