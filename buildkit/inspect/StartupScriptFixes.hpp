#pragma once

#include <optional>
#include <string>

namespace BuildKit::StartupScriptFixes {

inline constexpr const char* apolloMarker = "; Orvane: a PiStorm is not a Vampire";
inline constexpr const char* emu68InfoMarker = "; Orvane: this card is a PiStorm";

// A line running ApolloControl with its SETENV (or SE) option.
bool isApolloControlSetEnvLine(const std::string& line);

// The Startup-Sequence with a block after its first ApolloControl SETENV line that stops a
// PiStorm (board 255, family "Unknown") from being taken for a Vampire; none when the text has
// no such line or was fixed before.
std::optional<std::string> fixApolloBoardCheck(const std::string& startupSequence);

// A line running Emu68Info with its DETECT option.
bool isEmu68InfoDetectLine(const std::string& line);

// The Startup-Mobility with its first Emu68Info DETECT line (which fails under Emu68 1.1) turned
// into a comment and replaced by a line that always holds on a PiStorm; none when the text has no
// such line or was fixed before.
std::optional<std::string> fixEmu68InfoDetect(const std::string& startupMobility);

} // namespace BuildKit::StartupScriptFixes
