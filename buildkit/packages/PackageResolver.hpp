#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buildkit/model/BuildChoices.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/packages/ResolvedBuildPlanBuilder.hpp"

namespace BuildKit {

// Decides which packages a build installs, from a snapshot of the configuration: the effective
// package list, the Aminet downloads, the RTG and Picasso96 decisions and the resolved plan. A plain
// value with no state of its own; every answer is computed afresh. Ids that could not be used as a
// file name (they become folder and receipt names later) are left out of every list.
class PackageResolver {
public:
    struct AssetPackage {
        std::string id;
        bool isSelected = false;
    };

    static inline const std::string aminetPicasso96PackageID = "picasso96";
    static inline const std::string iGamePackageID = "igame";
    static const std::set<std::string>& iGameDependencyPackageIDs020Plus();
    static const std::set<std::string>& iGameDependencyPackageIDs68000();

    PackageResolver(
        BuildConfiguration config, std::vector<AssetPackage> assetPackages,
        std::vector<CustomPackageDefinition> customPackages, AmigaOSVersion detectedOSVersion,
        std::shared_ptr<const ResolvedBuildPlanBuilder> builder = ResolvedBuildPlanBuilder::installed());

    const BuildConfiguration& config() const { return config_; }
    const std::vector<AssetPackage>& assetPackageList() const { return assetPackageList_; }
    const std::vector<CustomPackageDefinition>& customPackages() const { return customPackages_; }
    AmigaOSVersion detectedOSVersion() const { return detectedOSVersion_; }

    bool selectedModeUsesRTG() const;
    std::vector<std::string> effectiveSelectedPackages() const;
    static bool looksLikePicasso96(const std::string& id);
    bool shouldAutoInstallSharewarePicasso96FromAminet() const;
    std::set<std::string> effectiveSelectedAminetPackages() const;
    bool willAutoIncludeAminetPicasso96Shareware() const;
    ResolvedBuildPlan resolvedBuildPlan() const;
    // The packages of the build that brought `id` into it (ids, in the order they bring theirs);
    // empty for a package nothing else needs.
    std::vector<std::string> packagesNeeding(const std::string& id) const;

    std::vector<std::string> selectedAssetPackageIDs() const;
    bool cpuIs020Plus() const;

private:
    std::optional<std::string> osVersionText() const;
    bool rtgCardProvidesOwnDriver() const;

    BuildConfiguration config_;
    std::vector<AssetPackage> assetPackageList_;
    std::vector<CustomPackageDefinition> customPackages_;
    AmigaOSVersion detectedOSVersion_;
    std::shared_ptr<const ResolvedBuildPlanBuilder> builder_;
};

} // namespace BuildKit
