#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace BuildKit {

// The flat host folder in which downloaded package archives stay between builds, under the file
// names of their downloads: "Orvane/PackageCache" in the user's data folder.
namespace PackageCache {

// Makes the folder (and its parents) when missing. Throws std::filesystem::filesystem_error.
std::filesystem::path directory();

// The first candidate name under which `folder` holds a regular file (a link, folder or device
// under that name is passed over, so a planted link cannot make us read another file). Empty names
// and names that are not one plain file name are skipped.
std::optional<std::filesystem::path> cachedFile(const std::filesystem::path& folder,
                                                const std::vector<std::string>& candidates);

// The items directly in the folder (hidden ones included, subfolders not descended into); an item
// whose size cannot be read counts 0. Both answer 0 when the folder cannot be made or listed.
int64_t sizeBytes();
int64_t fileCount();

// Removes every item directly in the folder, ignoring single failures; the folder stays. Throws
// only when the folder cannot be made.
void clear();

} // namespace PackageCache

} // namespace BuildKit
