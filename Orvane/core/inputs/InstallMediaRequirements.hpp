#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buildkit/inspect/InstallMediaCatalog.hpp"
#include "buildkit/model/BuildChoices.hpp"

namespace OrvaneCore::InstallMediaRequirements {

// One install disk a complete set of a release holds.
struct ExpectedADF {
    std::string id;
    BuildKit::ADFCategory category = BuildKit::ADFCategory::required;
    std::vector<std::string> tokens;     // lower-case words that identify the disk in a file name
    std::optional<std::string> localeID; // upper-case code of a locale disk

    bool operator==(const ExpectedADF&) const = default;
};

// The disks of `version` in their fixed order, with a locale disk per selected code (any case).
// Empty for 3.9 and unknown releases.
std::vector<ExpectedADF> expectedADFs(BuildKit::AmigaOSVersion version, const std::set<std::string>& locales);

} // namespace OrvaneCore::InstallMediaRequirements
