#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "buildkit/model/ResolvedBuildPlan.hpp"
#include "buildkit/packages/PackageInstallCatalog.hpp"

namespace BuildKit {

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

    // The plan from the catalog and the install descriptors: the effective list in its order (repeats
    // kept), then the Aminet ids it lacks in ascending order; each id with its source, strategy,
    // touched paths, actions, CPU minimum and the reason it is there. Ids compare exactly.
    static ResolvedBuildPlan catalogPlan(const ResolvedBuildPlanInputs& inputs);

    // The builder resolvers use unless given one: the catalog builder unless another was installed.
    static std::shared_ptr<const ResolvedBuildPlanBuilder> installed();
    static void install(std::shared_ptr<const ResolvedBuildPlanBuilder> builder);
};

// The builder that answers with `catalogPlan`.
class CatalogPlanBuilder : public ResolvedBuildPlanBuilder {
public:
    ResolvedBuildPlan build(const ResolvedBuildPlanInputs& inputs) const override {
        return catalogPlan(inputs);
    }
};

} // namespace BuildKit
