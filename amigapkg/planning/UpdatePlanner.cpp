/*
 * Finds installed packages for which the index holds a newer version. availableUpdates pairs
 * receipts with entries by exact id and skips receipts that have no entry. status judges a single
 * pair and also accepts null for a package the index lacks.
 */
#include "amigapkg/planning/UpdatePlanner.hpp"

#include <string_view>
#include <unordered_map>

#include "amigapkg/versions/PackageVersionOrder.hpp"

namespace AmigaPkg {

namespace UpdatePlanner {

UpdateStatus status(const PackageReceipt& installed, const PackageIndex::Entry* candidate) {
    if (!candidate)
        return UpdateStatus::notInIndex();
    // Ordering uses the entry's comparable version, while the reported update carries its version
    // field.
    const std::string& comparable = PackageVersionOrder::comparableVersion(*candidate);
    if (PackageVersionOrder::isUnknown(installed.version) || PackageVersionOrder::isUnknown(comparable))
        return UpdateStatus::versionUnknown();
    if (PackageVersionOrder::compare(comparable, installed.version) == ComparisonResult::descending)
        return UpdateStatus::updateAvailable(installed.version, candidate->version);
    return UpdateStatus::upToDate();
}

std::vector<AvailableUpdate> availableUpdates(const PackageDB& db, const PackageIndex& index) {
    std::unordered_map<std::string_view, const PackageIndex::Entry*> byID;
    // The first entry wins when an id repeats. The keys are views into index, which outlives the
    // map.
    for (const auto& e : index.packages)
        byID.try_emplace(e.id, &e);
    std::vector<AvailableUpdate> updates;
    for (const auto& r : db.receipts()) {
        const auto it = byID.find(r.id);
        if (it == byID.end())
            continue;
        UpdateStatus s = status(r, it->second);
        if (s.kind == UpdateStatus::Kind::updateAvailable)
            updates.push_back({r.id, std::move(s)});
    }
    return updates;
}

} // namespace UpdatePlanner

} // namespace AmigaPkg
