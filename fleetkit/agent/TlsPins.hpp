#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

// The agents' TLS keys the user has trusted: per "host:port" (the agent's plain port) the SHA-256
// of the leaf certificate's public key (its DER SubjectPublicKeyInfo), as 64 lower-case hex
// digits, kept as a JSON object under "selvak.tls.pins". A key is pinned only when the user has
// compared and trusted it; a machine settled on TLS is spoken to only with that key. Safe from any
// thread.
// "ab12 cd34 …": a fingerprint in groups of four digits, as people compare them.
std::string groupedFingerprint(const std::string& fingerprint);

class TlsPins {
public:
    static constexpr const char* settingsKey = "selvak.tls.pins";

    explicit TlsPins(std::shared_ptr<FleetSettings> settings);

    // The process's pins: those installed by the application, else pins kept in memory.
    static std::shared_ptr<TlsPins> shared();
    static void install(std::shared_ptr<TlsPins> pins);

    static std::string key(const std::string& host, uint16_t port);

    std::optional<std::string> pin(const std::string& hostPort) const;
    // Pins the key the user has trusted, in place of any earlier one. A text that is no
    // fingerprint pins nothing.
    void trust(const std::string& hostPort, const std::string& fingerprint);

private:
    std::map<std::string, std::string> load() const;
    void save(const std::map<std::string, std::string>& pins);

    std::shared_ptr<FleetSettings> settings_;
    mutable std::mutex mutex_;
};

} // namespace FleetKit
