/*
 * Builds the list of optional packages in two steps: the folder names found on disk are put in the
 * user's order, then each is paired with a mark saying whether it is chosen.
 */
#include "Orvane/core/inputs/AssetPackageScan.hpp"

#include <algorithm>

#include "Orvane/core/inputs/BuildInputFiles.hpp"

namespace OrvaneCore::AssetPackageScan {

std::vector<std::string> scan(const std::filesystem::path& assetsFolder) {
    std::vector<std::string> ids;
    for (const auto& entry : listFolder(assetsFolder / "AmigaFiles" / "Packages", true))
        if (entry.isDirectory)
            ids.push_back(entry.name);
    const LocalizedCaseInsensitive order;
    // listFolder returns entries in byte order, and the stable sort keeps that order for names the
    // collation treats as equal.
    std::stable_sort(ids.begin(), ids.end(),
                     [&](const std::string& a, const std::string& b) { return order.less(a, b); });
    return ids;
}

std::vector<AssetPackageOption> makeOptions(const std::vector<std::string>& names,
                                            const std::set<std::string>& selected,
                                            const std::set<std::string>& stored) {
    // With nothing selected and "A" stored, "A" is marked; with "B" selected, the stored set is
    // ignored entirely.
    const std::set<std::string>& inForce = selected.empty() ? stored : selected;
    std::vector<AssetPackageOption> options;
    options.reserve(names.size());
    for (const auto& id : names)
        options.push_back({id, inForce.count(id) > 0});
    return options;
}

} // namespace OrvaneCore::AssetPackageScan
