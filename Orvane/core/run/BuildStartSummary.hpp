#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VivovUveziRev/model/AmigaPartition.hpp"

namespace Orvane::BuildStartSummary {

// The "Build: " lines that record at the start of a build which inputs it is made from, so that
// the log shows afterwards what went into the image. Reads only its arguments.
std::vector<std::string> lines(bool blankMode, bool needsOSMedia,
                               const std::optional<std::filesystem::path>& installMedia,
                               const std::optional<std::filesystem::path>& adfFolder,
                               const std::vector<VivovUveziRev::AmigaPartition>& partitions,
                               const std::optional<std::filesystem::path>& kickstart, int64_t kickstartBytes,
                               const std::filesystem::path& assets, const std::filesystem::path& output);

} // namespace Orvane::BuildStartSummary
