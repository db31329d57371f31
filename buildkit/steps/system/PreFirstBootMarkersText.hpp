#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace BuildKit {

struct BuildSettings;

namespace PreFirstBootMarkers {

// "Install/orvane-adf-staged.txt": where the system was staged from and, off PiStorm cards, for
// which platform.
std::string sourceMarker(const BuildSettings& settings, bool hasFatRoot, bool is39ISO);
// "S/orvane-staged.txt": when (UTC) and for which platform.
std::string stagedMarker(const BuildSettings& settings, std::chrono::system_clock::time_point now);
// Whether the classic RTG screen switch needs the locale script's delay lengthened.
bool needsLongLocaleWait(const BuildSettings& settings);
// The locale script with each "WAIT 2" (not "WAIT 20" or the like) made "WAIT 15"; nothing when
// there is no such wait.
std::optional<std::string> extendLocaleWait(const std::string& script);

} // namespace PreFirstBootMarkers

} // namespace BuildKit
