#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/SettingsStore.hpp"

namespace Orvane {

// What loading a profile of either format gives the view model to merge over its configuration.
struct BuildProfile {
    std::string name;
    BuildKit::BuildConfiguration configuration;
    std::vector<std::string> selectedAssetPackages;
    // The file's format; a newer one than this version knows is read as the current one.
    int64_t formatVersion = BuildKit::BuildProfileFile::currentFormatVersion;
    // The members of the file this version does not read.
    std::vector<BuildKit::UnknownProfileKey> unknownKeys = {};
};

// Reads a saved profile: the current format when the file is a JSON object with a
// "configuration" member (a failure there is final, never retried as a flat file), otherwise the
// flat format applied over `current`. Only regular files within the profile size cap are read.
// Throws AmigaPkg::JsonDecodeError with a message for the user.
BuildProfile loadBuildProfile(const std::filesystem::path& file, const BuildKit::BuildConfiguration& current,
                              const BuildKit::SettingsStore& userDefaults);

} // namespace Orvane
