#include "Orvane/core/run/CustomPackageStore.hpp"

#include <QtDebug>

#include <nlohmann/json.hpp>

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

namespace {

constexpr char storeKey[] = "emu68.customPackages";
constexpr char unreadableKey[] = "emu68.customPackages.unreadable";

QByteArray storedBytes(const UserDefaults& defaults) {
    const auto stored = defaults.objectForKey(storeKey);
    if (!stored)
        return {};
    return stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
}

// The list in `bytes`, or nothing when they are not exactly such a list.
std::optional<std::vector<VivovUveziRev::CustomPackageDefinition>> decoded(const QByteArray& bytes) {
    const nlohmann::json list = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    std::vector<VivovUveziRev::CustomPackageDefinition> packages;
    packages.reserve(list.size());
    for (const auto& item : list) {
        if (!item.is_object())
            return std::nullopt;
        const auto field = [&item](const char* key) -> const nlohmann::json* {
            const auto it = item.find(key);
            return it != item.end() && it->is_string() ? &*it : nullptr;
        };
        const auto *id = field("id"), *name = field("name"), *url = field("urlString");
        if (!id || !name || !url)
            return std::nullopt; // one bad entry makes the stored list unreadable as a whole
        packages.push_back({id->get<std::string>(), name->get<std::string>(), url->get<std::string>()});
    }
    return packages;
}

} // namespace

std::vector<VivovUveziRev::CustomPackageDefinition> loadCustomPackages(const UserDefaults& defaults) {
    return decoded(storedBytes(defaults)).value_or(std::vector<VivovUveziRev::CustomPackageDefinition>{});
}

void saveCustomPackages(UserDefaults& defaults,
                        const std::vector<VivovUveziRev::CustomPackageDefinition>& list) {
    std::optional<std::string> text;
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& package : list)
            array.push_back({{"id", package.id}, {"name", package.name}, {"urlString", package.urlString}});
        text = array.dump(); // throws on text that is not UTF-8
    } catch (const nlohmann::json::exception&) {
    }
    if (text) {
        const QByteArray old = storedBytes(defaults);
        if (!old.isEmpty() && !decoded(old)) {
            defaults.setObject(unreadableKey, old);
            qWarning().noquote()
                << "[Orvane] The stored custom packages could not be read; their bytes are kept "
                   "under emu68.customPackages.unreadable before the new list replaces them.";
        }
        defaults.setObject(storeKey, QByteArray::fromStdString(*text));
    }
    emit CustomPackageNotifier::shared().didChange();
}

CustomPackageNotifier& CustomPackageNotifier::shared() {
    static CustomPackageNotifier notifier;
    return notifier;
}

} // namespace Orvane
