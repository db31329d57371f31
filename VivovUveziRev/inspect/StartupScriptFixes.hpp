#pragma once

#include <optional>
#include <string>

namespace VivovUveziRev::StartupScriptFixes {

inline constexpr const char* apolloMarker = "; Orvane: a PiStorm is not a Vampire";

// A line running ApolloControl with its SETENV (or SE) option.
bool isApolloControlSetEnvLine(const std::string& line);

// The Startup-Sequence with a block after its first ApolloControl SETENV line that stops a
// PiStorm (board 255, family "Unknown") from being taken for a Vampire; none when the text has
// no such line or was fixed before.
std::optional<std::string> fixApolloBoardCheck(const std::string& startupSequence);

} // namespace VivovUveziRev::StartupScriptFixes
