#pragma once

#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <optional>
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

// An address or path of nothing but blanks is no address.
inline bool isBlank(const std::optional<std::string>& text) {
    return !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
}

// Where the entry's archive is downloaded from: its Aminet path, its direct address (with the file
// name to keep it under), or, without a host-install record, its pinned archive address.
enum class ArchiveSource { none, aminet, direct, pinned };
inline ArchiveSource archiveSource(const AmigaPkg::PackageIndex::Entry& entry) {
    if (!entry.install)
        return entry.archive && !isBlank(entry.archive->url) ? ArchiveSource::pinned : ArchiveSource::none;
    const auto& install = *entry.install;
    if (install.sourceType == "aminet" && !isBlank(install.aminetPath))
        return ArchiveSource::aminet;
    if (!isBlank(install.directURL) && install.archiveBasename())
        return ArchiveSource::direct;
    return ArchiveSource::none;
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
