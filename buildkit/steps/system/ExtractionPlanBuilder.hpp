#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/nativecore/OSInstallStaging.hpp"

namespace BuildKit {

struct BuildSettings;

// Which install ADFs of a folder a build extracts, and how: the disks of other releases dropped,
// the disks that are no install disks of the release left out (with why), each disk filed by kind, locale
// disks kept for the wanted locales, the icon set chosen and the Workbench disk found. Used by the OS staging
// step and the disk icons step.
struct ExtractionPlanBuilder {
    // The settings' locale list: split at ",", trimmed, empty items dropped.
    static std::vector<std::string> locales(const std::string& localesCSV);
    // `hasFatRoot` allows the other icon set as a fallback, as on classic targets. A folder that
    // cannot be listed throws std::filesystem::filesystem_error.
    static OSInstallStaging::ExtractionPlan build(const std::filesystem::path& adfFolder,
                                                  const BuildSettings& settings, bool hasFatRoot);
};

} // namespace BuildKit
