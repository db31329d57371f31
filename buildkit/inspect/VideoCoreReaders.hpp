#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::VideoCoreReaders {

// Settings value of a VideoCore board made for the old driver.
inline constexpr uint32_t legacySettingsValue = 14;

// The settings values of the boards named "VideoCore" in a Picasso96 settings file, in file
// order. Chunks that run past the end stop the reading.
std::vector<uint32_t> videoCoreBoardValues(DiskKit::ByteView settings);

// Runs of numeric characters and dots.
std::vector<std::string> numberRuns(const std::string& text);

// (major, minor) from the text after "VideoCore " in a card driver.
std::optional<std::pair<int64_t, int64_t>> videoCoreVersion(DiskKit::ByteView driver);

// The tool types with "VC4_LEGACY_ID" appended, when the icon describes a VideoCore board and
// does not carry it yet.
std::optional<std::vector<std::string>> toolTypesWithLegacyID(const std::vector<std::string>& toolTypes);

// The tool types of a .info file, or none when it is no icon.
std::optional<std::vector<std::string>> readToolTypes(DiskKit::ByteView iconData);

} // namespace BuildKit::VideoCoreReaders
