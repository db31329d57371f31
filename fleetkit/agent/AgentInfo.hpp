#pragma once

#include <map>
#include <string>
#include <string_view>

namespace FleetKit {

// The information probe's reply: "key=value" lines, split at the first "="; lines without one are
// skipped, and a later line of the same key wins.
std::map<std::string, std::string> parseAgentInfo(std::string_view text);

} // namespace FleetKit
