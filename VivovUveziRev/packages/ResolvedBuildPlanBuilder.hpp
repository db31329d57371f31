#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VivovUveziRev/packages/PackageInstallCatalog.hpp"
#include "VivovUveziRev/packages/ResolvedBuildPlan.hpp"

namespace VivovUveziRev {

// Everything the package resolver hands to the plan builder, in the builder's argument order.
struct ResolvedBuildPlanInputs {
    std::vector<std::string> explicitAssetPackageIDs;
    std::set<std::string> knownAssetPackageIDs;
    std::set<std::string> explicitSelectedPackageIDs;
    std::vector<std::string> effectiveSelectedPackageIDs;
    std::set<std::string> effectiveSelectedAminetPackageIDs;
    std::set<std::string> dependencyAutoIncludedIDs;
    std::set<std::string> platformFallbackPackageIDs;
    std::set<std::string> assetAutoIncludedPackageIDs;
    std::set<std::string> dockExcludedPackageIDs;
    std::vector<CustomPackageDefinition> customPackages;
    bool operator==(const ResolvedBuildPlanInputs&) const = default;
};

// Turns the resolver's lists into the plan of a build.
class ResolvedBuildPlanBuilder {
public:
    virtual ~ResolvedBuildPlanBuilder() = default;
    virtual ResolvedBuildPlan build(const ResolvedBuildPlanInputs& inputs) const = 0;

    // The builder resolvers use unless given one; none until the plan builder is installed.
    static std::shared_ptr<const ResolvedBuildPlanBuilder> installed();
    static void install(std::shared_ptr<const ResolvedBuildPlanBuilder> builder);
};

} // namespace VivovUveziRev
