/*
 * Translates between entries of a UserDefaults store and the small typed values the program works
 * with: policies, a repository, a path and a package list. The readers and writers keep no state
 * of their own, so they can be called in any order. For the image path and the package list,
 * "nothing" is stored as a missing entry, and the readers treat a missing entry and an empty one
 * alike. The migration differs from the other readers: it consumes the flags it reads, so the
 * caller has to keep its result.
 */
#include "Orvane/core/settings/ConfigPersistence.hpp"

#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane::ConfigPersistence {

PackageCachePolicy packageCacheSettings(const UserDefaults& defaults) {
    using namespace PackagesPaneSettings;
    if (!packageCacheEnabled.read(defaults))
        return {false, false};
    return {true, offlinePackageMode.read(defaults)};
}

BuildKit::PackageRepository packageRepository(const UserDefaults& defaults) {
    using namespace PackagesPaneSettings;
    QString address = packageRepoURL.read(defaults).trimmed();
    // A loop, because several slashes may follow one another: "host/repo//" becomes "host/repo",
    // and a text of slashes alone ends up empty.
    while (address.endsWith(u'/'))
        address.chop(1);
    return {address.toStdString(), packageRepoPublicKey.read(defaults).trimmed().toStdString()};
}

CardWriteOptions cardWriteOptions(const UserDefaults& defaults) {
    using namespace StoragePaneSettings;
    return {confirmCardWrite.read(defaults), cardWriteFull.read(defaults), cardWriteVerify.read(defaults)};
}

bool loadOutputNameIsAuto(const UserDefaults& defaults) {
    return BoolSetting{"emu68.outputNameIsAuto", true, true}.read(defaults);
}

std::optional<std::filesystem::path> storedFileURL(const UserDefaults& defaults, const QString& key) {
    const auto path = defaults.stringForKey(key);
    if (!path || path->isEmpty())
        return std::nullopt;
    return std::filesystem::path(path->toStdString());
}

void saveFlashImagePath(const std::optional<std::filesystem::path>& image, UserDefaults& defaults) {
    if (!image)
        defaults.removeObject("emu68.flashImagePath");
    else
        defaults.setString("emu68.flashImagePath", QString::fromStdString(image->string()));
}

QStringList loadSelectedPackages(const UserDefaults& defaults) {
    // Splitting an empty text would otherwise give one empty name, so skipping empty pieces is
    // what makes an absent entry an empty list.
    return defaults.stringForKey("emu68.selectedPackages").value_or(QString()).split(',', Qt::SkipEmptyParts);
}

void saveSelectedPackages(const QStringList& identifiers, UserDefaults& defaults) {
    if (identifiers.isEmpty())
        defaults.removeObject("emu68.selectedPackages");
    else
        defaults.setString("emu68.selectedPackages", identifiers.join(','));
}

const std::map<QString, std::string>& legacyPackageIncludeKeys() {
    static const std::map<QString, std::string> keys{
        {"emu68.includeIBrowse", "ibrowse"},
        {"emu68.includeAmiSSL", "amissl"},
        {"emu68.includeWBDock", "wbdock"},
    };
    return keys;
}

std::set<std::string> migrateLegacyPackageFlags(UserDefaults& defaults) {
    std::set<std::string> selected;
    for (const auto& [key, package] : legacyPackageIncludeKeys()) {
        // Tests presence first, since a flag stored as false must still be removed while an absent
        // one needs nothing.
        if (!defaults.objectForKey(key))
            continue;
        if (defaults.boolForKey(key))
            selected.insert(package);
        // Removed whatever its value was, so a second run finds no flags and returns an empty set.
        defaults.removeObject(key);
    }
    return selected;
}

} // namespace Orvane::ConfigPersistence
