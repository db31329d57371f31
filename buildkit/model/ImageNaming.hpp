#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/model/BuildChoices.hpp"

namespace BuildKit {

struct BuildConfiguration;

// The automatic file name of a built image ("classic_a1200_3.2.2_68030_rtg_8gb_151226"), and
// recognising such names again. The caller adds the extension.
namespace ImageNaming {

// The date word uses the process's time zone.
std::string baseName(const BuildConfiguration& configuration, AmigaOSVersion osVersion,
                     std::chrono::system_clock::time_point date);
// Lower-cases; keeps letters, numbers, "." and "_"; turns spaces, "/" and "+" into "-"; drops the rest.
std::string sanitize(std::string_view text);
bool looksLikeAutomaticName(std::string_view fileName);
// The latest release that the install media's file names reveal; `unknown` when none does.
AmigaOSVersion osVersion(const std::vector<std::string>& mediaNames);

} // namespace ImageNaming

} // namespace BuildKit
