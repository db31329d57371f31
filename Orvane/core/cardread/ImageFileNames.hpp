#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace Orvane {

// "2026-03-07": the date of `when` in UTC, or in the local time zone.
std::string isoDate(std::chrono::system_clock::time_point when, bool utc);

// The file name proposed for an image of a card: its name, a blank, the date, the suffix and
// ".extension", with every "/" made "-" and every ":" made " -" (a name never leaves its folder);
// other control characters become "-".
std::string proposedImageName(const std::string& name, const std::string& date, const std::string& suffix,
                              const std::string& extension);

// The user's Downloads folder, where the save panels start; none when the system names none.
std::optional<std::filesystem::path> downloadsFolder();

// The space the file takes on its disk (blocks allocated); none when it cannot be read.
std::optional<int64_t> allocatedBytes(const std::filesystem::path& file);

} // namespace Orvane
