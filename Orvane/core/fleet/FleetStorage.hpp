#pragma once

#include <memory>

#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

namespace Orvane {

// The fleet library's settings: texts under keys in the user defaults ("varnel.machines",
// "selvak.tls.pins"). Safe from any thread, as the defaults are.
class UserDefaultsFleetSettings : public FleetKit::FleetSettings {
public:
    explicit UserDefaultsFleetSettings(std::shared_ptr<UserDefaults> defaults)
        : defaults_(std::move(defaults)) {}

    std::optional<std::string> text(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;

private:
    std::shared_ptr<UserDefaults> defaults_;
};

// The fleet library's secrets (agent tokens by machine, the VNC password) in the keychain through
// the secret store: failures are logged and raised as the store's writeFailed, never stored in
// plain text, and told in the user's words. Every call takes its turn in the store's one keychain
// queue, so any thread may call; the fleet store's own calls queue there as they are asked.
class SecretStoreFleetSecrets : public FleetKit::FleetSecrets {
public:
    explicit SecretStoreFleetSecrets(SecretStore& store) : store_(store) {}

    FleetKit::FleetSecretRead read(const std::string& account) override;
    FleetKit::FleetSecretWrite write(const std::string& value, const std::string& account) override;
    bool runInOrder(std::function<void()>& call, bool userWrite) override;

private:
    SecretStore& store_;
};

} // namespace Orvane
