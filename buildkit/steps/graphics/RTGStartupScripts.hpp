#pragma once

#include <optional>
#include <string>

namespace BuildKit {

class FullBuildContext;

// What the RTG steps put into S:Startup-Sequence.
namespace RTGStartupScripts {

// One word and a line feed that start-up scripts read as $ScreenModeChipset: "OCS", "RTG" or,
// on UAE and Amiberry, "UAEGFX".
inline constexpr const char* chipsetMarker = "Prefs/Env-Archive/ScreenModeChipset";

// Assigns Picasso96: to its libraries and programs and loads the monitor drivers before
// Workbench opens (the "UAERTG" and "MiSTerRTG" blocks).
extern const char* const picasso96Block;

// The script of the boot partition as the first of the spellings finds it on the image: its
// path as stored and its text; nothing when none is there or it cannot be read.
struct StartupScript {
    std::string path;
    std::string text;
};
std::optional<StartupScript> readStartupSequence(FullBuildContext& context);

} // namespace RTGStartupScripts

} // namespace BuildKit
