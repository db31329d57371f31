#pragma once

#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "amigapkg/index/PackageIndex.hpp"

namespace Orvane::ManageHelpers {

inline std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

// Removes a file or folder tree; what cannot be removed is left.
inline void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

// A fresh folder prefix + UUID in the temporary folder, for one job.
inline std::filesystem::path makeWorkFolder(const std::string& prefix) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    std::filesystem::create_directories(folder);
    return folder;
}

// Whether the entry needs something only a build provides.
inline bool needsBuild(const AmigaPkg::PackageIndex::Entry& entry) {
    using Cap = AmigaPkg::PackageIndex::RecipeCapability;
    return std::any_of(entry.requiredCapabilities.begin(), entry.requiredCapabilities.end(),
                       [](const auto& name) {
                           return name == Cap::hostBuiltin || name == Cap::iconPatch ||
                                  name == Cap::adfUnwrap || name == Cap::installerScript;
                       });
}

} // namespace Orvane::ManageHelpers
