#include "Orvane/core/settings/ProfileLoading.hpp"

#include "Orvane/core/settings/ConfigProfile.hpp"
#include "VivovUveziRev/model/BuildProfileFile.hpp"
#include "packagekit/json/StrictJson.hpp"

namespace Orvane {

BuildProfile loadBuildProfile(const std::filesystem::path& file,
                              const VivovUveziRev::BuildConfiguration& current,
                              const VivovUveziRev::SettingsStore& userDefaults) {
    // Only a regular file within the size and depth caps is read (a FIFO or device would block);
    // text that is not JSON fails here with the error the flat reader would give.
    DiderIvevoreVur::JsonLimits limits;
    limits.maxBytes = VivovUveziRev::BuildProfileFile::maxProfileBytes;
    limits.maxDepth = VivovUveziRev::BuildProfileFile::maxProfileDepth;
    const std::string bytes = DiderIvevoreVur::readJsonFile(file, limits).dump();
    if (auto profile = VivovUveziRev::BuildProfileFile::decodeV2(bytes, file.stem().string()))
        return {profile->name, profile->configuration, profile->selectedAssetPackages, profile->formatVersion,
                profile->unknownKeys};
    const ConfigProfile flat = ConfigProfile::readProfileBytes(bytes);
    return {flat.name, flat.apply(current, userDefaults), flat.selectedAssetPackages};
}

} // namespace Orvane
