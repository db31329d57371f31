#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace BuildKit {

// The user defaults as the build library sees them: texts under keys. The application supplies
// its persistent store; the library only ever reads and writes through this interface.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
    virtual void setStringValue(const std::string& key, const std::string& value) = 0;
    virtual void removeValue(const std::string& key) = 0;
};

// A store held in memory: the default until the application installs its own, and the double
// the tests use. Safe from any thread.
class InMemorySettingsStore : public SettingsStore {
public:
    std::optional<std::string> stringValue(const std::string& key) const override;
    void setStringValue(const std::string& key, const std::string& value) override;
    void removeValue(const std::string& key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// The process's standard user defaults (what a new configuration reads its defaults from).
std::shared_ptr<SettingsStore> standardSettingsStore();
// Installs the application's store, or a test's; nullptr goes back to a fresh in-memory store.
void setStandardSettingsStore(std::shared_ptr<SettingsStore> store);

} // namespace BuildKit
