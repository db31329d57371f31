/*
 * Turns the resolver's id lists into an ordered plan, and keeps the one builder shared by the
 * whole process. `catalogPlan` first merges the lists, then describes each id from the user's own
 * definition or from the catalog, and last picks a reason for its presence. The inputs are only
 * read, so plans can be built side by side; the shared builder is reached under a mutex.
 */
#include "buildkit/packages/ResolvedBuildPlanBuilder.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace BuildKit {

namespace {

std::mutex& builderMutex() {
    static std::mutex m;
    return m;
}

// Hands out a reference to the shared slot, so callers must hold `builderMutex` for as long as
// they use it.
std::shared_ptr<const ResolvedBuildPlanBuilder>& builderSlot() {
    static std::shared_ptr<const ResolvedBuildPlanBuilder> builder = std::make_shared<CatalogPlanBuilder>();
    return builder;
}

template <class Set> bool has(const Set& set, const std::string& id) {
    return set.count(id) > 0;
}

} // namespace

// The pointer is copied under the lock; the caller's builder therefore stays alive even if another
// is installed meanwhile.
std::shared_ptr<const ResolvedBuildPlanBuilder> ResolvedBuildPlanBuilder::installed() {
    std::lock_guard lock(builderMutex());
    return builderSlot();
}

// Null brings back the catalog builder, so the slot is never empty. A replaced builder may be
// destroyed while the lock is held, so its destructor must not call `installed` or `install`.
void ResolvedBuildPlanBuilder::install(std::shared_ptr<const ResolvedBuildPlanBuilder> builder) {
    std::lock_guard lock(builderMutex());
    builderSlot() = builder ? std::move(builder) : std::make_shared<CatalogPlanBuilder>();
}

ResolvedBuildPlan ResolvedBuildPlanBuilder::catalogPlan(const ResolvedBuildPlanInputs& in) {
    const std::set<std::string> explicitAssets(in.explicitAssetPackageIDs.begin(),
                                               in.explicitAssetPackageIDs.end());
    std::set<std::string> explicitIDs = in.explicitSelectedPackageIDs;
    // Assets the user picked count as explicit choices when the reason is chosen below.
    explicitIDs.insert(explicitAssets.begin(), explicitAssets.end());
    std::map<std::string, const CustomPackageDefinition*> custom;
    // `emplace` keeps the first definition when two share an id. The pointers refer into `in` and
    // are used only during this call.
    for (const auto& user : in.customPackages)
        custom.emplace(user.id, &user);

    // With the list b, a, b and the Aminet set {a, c}, the result is b, a, b, c.
    std::vector<std::string> ids = in.effectiveSelectedPackageIDs;
    for (const auto& id : in.effectiveSelectedAminetPackageIDs) // a set: already ascending
        if (std::find(in.effectiveSelectedPackageIDs.begin(), in.effectiveSelectedPackageIDs.end(), id) ==
            in.effectiveSelectedPackageIDs.end())
            ids.push_back(id);

    ResolvedBuildPlan plan;
    for (const auto& id : ids) {
        const auto entry = PackageInstallCatalog::package(id);
        ResolvedPackage p;
        p.id = id;
        // A user's definition wins over a catalog entry with the same id.
        if (const auto it = custom.find(id); it != custom.end()) {
            const CustomPackageDefinition& user = *it->second;
            p.name = user.name;
            p.sourceType = PackageSourceType::custom;
            p.strategy = InstallStrategy::archiveTree;
            p.touchedPaths = {"Programs/" + user.installFolderName()};
            p.archive = user.archiveBasename();
        } else {
            const PackageInstallDescriptor& d = PackageInstallDescriptor::descriptor(id);
            p.strategy = d.strategy;
            p.touchedPaths = d.touchedPaths;
            p.cpuMin = d.cpuMin;
            p.postInstallActions = d.postInstallActions;
            // The dock action comes after the descriptor's own actions, and only this action is
            // dropped for an excluded id.
            if (d.dockEntry && !has(in.dockExcludedPackageIDs, id))
                p.postInstallActions.push_back("dock-entry:" + *d.dockEntry);
            p.name = entry ? entry->name : id;
            // The first match decides: an id that is both an asset and on Aminet is recorded as an
            // asset.
            if (has(explicitAssets, id) || has(in.assetAutoIncludedPackageIDs, id))
                p.sourceType = PackageSourceType::asset;
            else if (has(in.effectiveSelectedAminetPackageIDs, id) || (entry && entry->isAminet()))
                p.sourceType = PackageSourceType::aminet;
            else if (entry && entry->source.direct())
                p.sourceType = PackageSourceType::external;
            else
                p.sourceType = PackageSourceType::unknown;
        }
        // Order sets the priority here as well: an id that the user chose and another package also
        // needs is `userSelected`. An id in none of the lists is a dependency if the catalog hides
        // it, and otherwise counts as the user's choice.
        if (has(explicitIDs, id))
            p.inclusionReason = PackageInclusionReason::userSelected;
        else if (has(in.dependencyAutoIncludedIDs, id))
            p.inclusionReason = PackageInclusionReason::dependency;
        else if (has(in.platformFallbackPackageIDs, id))
            p.inclusionReason = PackageInclusionReason::platformFallback;
        else if (has(in.assetAutoIncludedPackageIDs, id) || has(in.knownAssetPackageIDs, id))
            p.inclusionReason = PackageInclusionReason::assetAutoInclude;
        else if (entry && !entry->isUserVisible)
            p.inclusionReason = PackageInclusionReason::dependency;
        else
            p.inclusionReason = PackageInclusionReason::userSelected;
        plan.packages.push_back(std::move(p));
    }
    return plan;
}

} // namespace BuildKit
