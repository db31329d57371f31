/*
 * Keeps texts in a map under one mutex and returns copies, so a value already read is not touched
 * by a later setText.
 */
#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

std::optional<std::string> InMemoryFleetSettings::text(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void InMemoryFleetSettings::setText(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

} // namespace FleetKit
