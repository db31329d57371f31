#include "Orvane/core/settings/ProfileLoading.hpp"

#include "Orvane/core/settings/ConfigProfile.hpp"
#include "amigapkg/json/StrictJson.hpp"
#include "buildkit/model/BuildProfileFile.hpp"

namespace Orvane {

BuildProfile loadBuildProfile(const std::filesystem::path& file, const BuildKit::BuildConfiguration& current,
                              const BuildKit::SettingsStore& userDefaults) {
    // Only a regular file within the size and depth caps is read (a FIFO or device would block);
    // text that is not JSON fails here with the error the flat reader would give.
    AmigaPkg::JsonLimits limits;
    limits.maxBytes = BuildKit::BuildProfileFile::maxProfileBytes;
    limits.maxDepth = BuildKit::BuildProfileFile::maxProfileDepth;
    const std::string bytes = AmigaPkg::readJsonFile(file, limits).dump();
    if (auto profile = BuildKit::BuildProfileFile::decodeV2(bytes, file.stem().string()))
        return {profile->name, profile->configuration, profile->selectedAssetPackages, profile->formatVersion,
                profile->unknownKeys};
    const ConfigProfile flat = ConfigProfile::readProfileBytes(bytes);
    return {flat.name, flat.apply(current, userDefaults), flat.selectedAssetPackages};
}

} // namespace Orvane
