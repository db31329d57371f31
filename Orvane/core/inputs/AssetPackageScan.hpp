#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace OrvaneCore {

// One optional package of an assets folder as the build screen offers it.
struct AssetPackageOption {
    std::string id; // the package folder's name
    bool isSelected = false;

    bool operator==(const AssetPackageOption&) const = default;
};

namespace AssetPackageScan {

// The package folders directly inside "AmigaFiles/Packages" of an assets folder, sorted
// case-insensitively in the user's locale (equal names keep byte order). Hidden entries, plain
// files and links are not packages. Empty when the folder is missing or unreadable.
std::vector<std::string> scan(const std::filesystem::path& assetsFolder);

// One option per id, in order: the current selection decides when it is not empty, otherwise
// the remembered one. Ids of either set that were not scanned fall away.
std::vector<AssetPackageOption> makeOptions(const std::vector<std::string>& names,
                                            const std::set<std::string>& selected,
                                            const std::set<std::string>& stored);

} // namespace AssetPackageScan

} // namespace OrvaneCore
