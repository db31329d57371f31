/*
 * Sorts a package's recorded files by what a removal may do with them. Ownership is settled first;
 * a file without another owner is then judged by its current digest against the recorded one.
 * Nothing is deleted here: the caller gets a plan.
 */
#include "amigapkg/planning/RemovalPlanner.hpp"

#include <algorithm>
#include <unordered_map>

#include "amigapkg/text/UnicodeText.hpp"

namespace AmigaPkg {

namespace RemovalPlanner {

std::optional<RemovalPlan> plan(std::string_view id, const PackageDB& db,
                                const CurrentDigest& currentDigest) {
    const PackageReceipt* receipt = db.receipt(id);
    if (!receipt)
        return std::nullopt;
    RemovalPlan plan;
    // Owner ids repeat across files; each is compared with `id` once.
    std::unordered_map<std::string_view, bool> isThisPackage;
    // Owners are compared ignoring case although the receipt is found by exact id, so an owner
    // differing only in letter case does not make a file shared.
    auto same = [&](const std::string& owner) {
        auto [it, inserted] = isThisPackage.try_emplace(owner, false);
        if (inserted)
            it->second = equalIgnoringCase(owner, id);
        return it->second;
    };
    for (const auto& file : receipt->files) {
        std::vector<std::string> others;
        for (const auto& owner : db.owners(file.path))
            if (!same(owner))
                others.push_back(owner);
        if (!others.empty()) {
            std::stable_sort(others.begin(), others.end(), [](const std::string& a, const std::string& b) {
                return compareStandard(a, b) < 0;
            });
            plan.shared.push_back({file.path, std::move(others)});
            continue;
        }
        // The order of these tests matters: an unreadable file counts as missing even when its
        // receipt holds no digest. Hex digests match in either letter case.
        const auto current = currentDigest(file.path);
        if (!current)
            plan.missing.push_back(file.path);
        else if (!file.sha256)
            plan.unverified.push_back(file.path);
        else if (equalIgnoringCase(*current, *file.sha256))
            plan.deletePaths.push_back(file.path);
        else
            plan.modified.push_back(file.path);
    }
    plan.scriptStrips = receipt->scriptEdits;
    plan.assigns = receipt->assigns;
    return plan;
}

} // namespace RemovalPlanner

} // namespace AmigaPkg
