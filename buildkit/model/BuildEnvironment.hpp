#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "buildkit/model/AppVersion.hpp"
#include "buildkit/model/PackageRepository.hpp"
#include "buildkit/model/ResolvedBuildPlan.hpp"

namespace BuildKit {

// One instruction to fill a partition from a host folder or from a partition of an image.
struct PartitionContentMapping {
    std::string partitionName; // the editor's name in the environment, the card's in the settings
    std::string hostPath;
    std::optional<std::string> sourcePartitionName;
    std::optional<int64_t> sourceSliceLBA;

    bool operator==(const PartitionContentMapping&) const = default;
};

// The download switches of one build. Offline is only ever set together with the cache.
struct BuildDownloadPolicy {
    bool cacheEnabled = true;
    bool offline = false;

    static BuildDownloadPolicy defaultPolicy() { return {}; }
    bool operator==(const BuildDownloadPolicy&) const = default;
};

// What the application hands to one build besides the configuration.
struct BuildEnvironment {
    std::optional<std::filesystem::path> installMediaURL;
    std::optional<std::filesystem::path> kickstartURL;
    std::filesystem::path builtImageURL;
    std::filesystem::path assetsRootURL;
    ResolvedBuildPlan resolvedBuildPlan;
    std::optional<std::filesystem::path> packagesStagingDir;
    std::vector<PartitionContentMapping> partitionContentMappings;
    std::optional<std::filesystem::path> pfs3AioPath;
    std::optional<std::string> diskwrightPath;
    std::string csvDirPath;
    BuildDownloadPolicy downloadPolicy;
    PackageRepository packageRepository; // the user's choice; empty fields use the built-in ones
    std::string appVersion = BuildKit::appVersion();

    // The version text of an application from its short version string ("dev" without one).
    static std::string appVersionOf(const std::optional<std::string>& shortVersionString) {
        return appVersionFrom(shortVersionString);
    }
};

} // namespace BuildKit
