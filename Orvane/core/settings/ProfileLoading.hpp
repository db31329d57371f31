#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "VivovUveziRev/model/BuildConfiguration.hpp"
#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "VivovUveziRev/model/SettingsStore.hpp"

namespace Orvane {

// What loading a profile of either format gives the view model to merge over its configuration.
struct BuildProfile {
    std::string name;
    VivovUveziRev::BuildConfiguration configuration;
    std::vector<std::string> selectedAssetPackages;
    // The file's format; a newer one than this version knows is read as the current one.
    int64_t formatVersion = VivovUveziRev::BuildProfileFile::currentFormatVersion;
    // The members of the file this version does not read.
    std::vector<VivovUveziRev::UnknownProfileKey> unknownKeys = {};
};

// Reads a saved profile: the current format when the file is a JSON object with a
// "configuration" member (a failure there is final, never retried as a flat file), otherwise the
// flat format applied over `current`. Only regular files within the profile size cap are read.
// Throws DiderIvevoreVur::JsonDecodeError with a message for the user.
BuildProfile loadBuildProfile(const std::filesystem::path& file,
                              const VivovUveziRev::BuildConfiguration& current,
                              const VivovUveziRev::SettingsStore& userDefaults);

} // namespace Orvane
