#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Orvane/core/run/BuildProgress.hpp"

namespace Orvane::BuildProgressParser {

using Update = BuildProgressUpdate;

// The progress a log line carries: a package line "Preparing packages (DONE/TOTAL complete)..."
// or an engine stage line "[native-engine] stage: K/N NAME". Any other line gives nothing.
std::optional<Update> parse(std::string_view line);

// The user's text for an engine stage name; names the table lacks are made readable.
std::string title(std::string_view stage);

// Stage name to user text, made once.
const std::map<std::string, std::string, std::less<>>& stageTitles();

} // namespace Orvane::BuildProgressParser
