#include "Orvane/core/run/CustomPackageStore.hpp"

#include <nlohmann/json.hpp>

#include "Orvane/core/settings/UserDefaults.hpp"

namespace Orvane {

std::vector<VivovUveziRev::CustomPackageDefinition> loadCustomPackages(const UserDefaults& defaults) {
    const auto stored = defaults.objectForKey("emu68.customPackages");
    if (!stored)
        return {};
    const QByteArray text =
        stored->typeId() == QMetaType::QByteArray ? stored->toByteArray() : stored->toString().toUtf8();
    const nlohmann::json list = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!list.is_array())
        return {};
    std::vector<VivovUveziRev::CustomPackageDefinition> packages;
    for (const auto& item : list) {
        if (!item.is_object())
            return {};
        const auto field = [&item](const char* key) -> const nlohmann::json* {
            const auto it = item.find(key);
            return it != item.end() && it->is_string() ? &*it : nullptr;
        };
        const auto *id = field("id"), *name = field("name"), *url = field("urlString");
        if (!id || !name || !url)
            return {}; // one bad entry makes the stored list unreadable as a whole
        packages.push_back({id->get<std::string>(), name->get<std::string>(), url->get<std::string>()});
    }
    return packages;
}

} // namespace Orvane
