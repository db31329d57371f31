#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "buildkit/model/PackageRepository.hpp"

namespace Orvane {

class UserDefaults;

// The settings kept in the user defaults beside the configuration table: download policy, card
// writing, the image to write, the automatic output name and the asset package selection. Each
// reads or writes only the defaults it is given.
namespace ConfigPersistence {

struct CardWriteOptions {
    bool confirmBeforeErasing = true;
    bool writeFullImage = false;
    bool verifyAfterWriting = true;
    bool operator==(const CardWriteOptions&) const = default;
};

struct PackageCachePolicy {
    bool cacheEnabled = true;
    bool offline = false;
    bool operator==(const PackageCachePolicy&) const = default;
};

// Offline mode counts only while the cache is enabled.
PackageCachePolicy packageCacheSettings(const UserDefaults& defaults);
// The package repository the user chose, trimmed, the address without trailing "/"; empty fields
// (nothing stored) leave the built-in ones in force.
BuildKit::PackageRepository packageRepository(const UserDefaults& defaults);
CardWriteOptions cardWriteOptions(const UserDefaults& defaults);
bool loadOutputNameIsAuto(const UserDefaults& defaults);

// The location stored under `key` as a path; nothing for an absent or empty entry. Nothing is
// checked on disk.
std::optional<std::filesystem::path> storedFileURL(const UserDefaults& defaults, const QString& key);
void saveFlashImagePath(const std::optional<std::filesystem::path>& image, UserDefaults& defaults);

// Asset package identifiers joined with ","; empty pieces are dropped on reading, nothing is
// escaped (a name holding a comma comes back as two).
QStringList loadSelectedPackages(const UserDefaults& defaults);
void saveSelectedPackages(const QStringList& identifiers, UserDefaults& defaults);

// The three package flags older versions kept, with the package each selected.
const std::map<QString, std::string>& legacyPackageIncludeKeys();
// The packages whose older flag is true; every older flag found is removed.
std::set<std::string> migrateLegacyPackageFlags(UserDefaults& defaults);

} // namespace ConfigPersistence

} // namespace Orvane
