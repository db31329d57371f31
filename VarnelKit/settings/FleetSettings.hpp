#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace VarnelKit {

// The user defaults as the fleet library sees them: texts under keys ("varnel.machines",
// "selvak.tls.pins"). The application gives its persistent store; calls may come from any thread.
class FleetSettings {
public:
    virtual ~FleetSettings() = default;
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
};

// Settings held in memory: for tools without a settings file, and for tests.
class InMemoryFleetSettings : public FleetSettings {
public:
    std::optional<std::string> text(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

// What a secret read found; a failure is kept apart from "no secret", so that a locked keychain
// never reads as an empty token.
struct FleetSecretRead {
    enum class Status { found, notFound, failed };
    Status status = Status::notFound;
    std::string value;  // found: never empty
    std::string reason; // failed: why (never the secret)
};

struct FleetSecretWrite {
    bool ok = true;
    std::string reason; // why it failed (never the secret)
};

// The keychain as the fleet library sees it: one text secret per account. The application gives
// its secret store; calls may come from any thread.
class FleetSecrets {
public:
    virtual ~FleetSecrets() = default;
    virtual FleetSecretRead read(const std::string& account) = 0;
    // An empty value deletes the account's secret.
    virtual FleetSecretWrite write(const std::string& value, const std::string& account) = 0;
};

} // namespace VarnelKit
