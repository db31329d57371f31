#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Orvane {

// The kernel name of the whole disk a file lies on ("sdb" for a file on sdb1); none for files on
// network shares, RAM and other virtual filesystems, or when the file cannot be read.
std::optional<std::string> wholeDiskName(const std::filesystem::path& file);

} // namespace Orvane
