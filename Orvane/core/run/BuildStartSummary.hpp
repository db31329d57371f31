#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/AmigaPartition.hpp"

namespace Orvane::BuildStartSummary {

// The "Build: " lines that record at the start of a build which inputs it is made from, so that
// the log shows afterwards what went into the image. Reads only its arguments.
std::vector<std::string> lines(bool blankMode, bool needsOSMedia,
                               const std::optional<std::filesystem::path>& installMedia,
                               const std::optional<std::filesystem::path>& adfFolder,
                               const std::vector<BuildKit::AmigaPartition>& partitions,
                               const std::optional<std::filesystem::path>& kickstart, int64_t kickstartBytes,
                               const std::filesystem::path& assets, const std::filesystem::path& output);

// Why a blank image needs no AmigaOS media: "PFS3" (it brings its own handler), "FFS from the
// Kickstart ROM" (FFS partitions the engine registers no handler for are mounted by the ROM's
// FastFileSystem), or both.
std::string handlerSource(const std::vector<BuildKit::AmigaPartition>& partitions);

} // namespace Orvane::BuildStartSummary
