#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace BuildKit {

// A member of a profile that no version of the reader knows: it would be dropped without a word,
// and a mistyped name of a setting leaves that setting as it was.
struct UnknownProfileKey {
    // Its place in the profile, such as "configuration.hardware.targetPlatfrom".
    std::string path;
    // The known member of the same object it is one or two letters from.
    std::optional<std::string> nearest;
    // That member chooses the machine built (its platform, sizes or AmigaOS): building without it
    // makes another machine than the one the profile describes.
    bool changesTheMachine = false;
    bool operator==(const UnknownProfileKey&) const = default;
};

// The members of `document` that `known` lacks, at every depth where both are objects (and array
// elements pairwise); null members are skipped, since they set nothing.
std::vector<UnknownProfileKey> unknownProfileKeys(const nlohmann::json& document,
                                                  const nlohmann::json& known);

// The line the build log says it with as the profile is loaded: "⚠️ Profile: PATH is not read by
// this version of Orvane; did you mean “NAME”?".
std::string unknownProfileKeyLine(const UnknownProfileKey& key);

// The number of single letters inserted, deleted or replaced between two names (a letter in the
// other case counts as replaced).
size_t nameDistance(const std::string& a, const std::string& b);

} // namespace BuildKit
