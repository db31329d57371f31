/*
 * Keeps texts in a locked map and hands out one process-wide store, created on first request. One
 * mutex guards the shared pointer and another, inside each in-memory store, guards its values.
 */
#include "buildkit/model/SettingsStore.hpp"

namespace BuildKit {

namespace {
std::mutex standardMutex;
std::shared_ptr<SettingsStore> standardStore;
} // namespace

std::optional<std::string> InMemorySettingsStore::stringValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

void InMemorySettingsStore::setStringValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    values_[key] = value;
}

void InMemorySettingsStore::removeValue(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

std::shared_ptr<SettingsStore> standardSettingsStore() {
    std::lock_guard lock(standardMutex);
    if (!standardStore)
        standardStore = std::make_shared<InMemorySettingsStore>();
    return standardStore;
}

// Callers that already hold the previous store keep using it; only later requests see the new one.
void setStandardSettingsStore(std::shared_ptr<SettingsStore> store) {
    std::lock_guard lock(standardMutex);
    standardStore = std::move(store);
}

} // namespace BuildKit
