#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VarnelKit/fleet/FleetSettings.hpp"

namespace VarnelKit {

// The agents' TLS keys, pinned on first use: per "host:port" (the agent's plain port) the SHA-256
// of the leaf certificate's public key (its DER SubjectPublicKeyInfo), as 64 lower-case hex
// digits, kept as a JSON object under "selvak.tls.pins". A pinned agent is only ever spoken to
// over TLS with that key; a host never seen on TLS may be spoken to in plain text. Safe from any
// thread.
class TlsPins {
public:
    static constexpr const char* settingsKey = "selvak.tls.pins";

    explicit TlsPins(std::shared_ptr<FleetSettings> settings);

    // The process's pins: those installed by the application, else pins kept in memory.
    static std::shared_ptr<TlsPins> shared();
    static void install(std::shared_ptr<TlsPins> pins);

    static std::string key(const std::string& host, uint16_t port);

    std::optional<std::string> pin(const std::string& hostPort) const;
    // Pins `fingerprint` when the host has no pin yet; true when the fingerprint is (now) the pin.
    bool pinOrMatch(const std::string& hostPort, const std::string& fingerprint);
    // Forgets a host's pin, for an agent whose key was replaced on purpose.
    void forgetPin(const std::string& hostPort);

private:
    std::map<std::string, std::string> load() const;
    void save(const std::map<std::string, std::string>& pins);

    std::shared_ptr<FleetSettings> settings_;
    mutable std::mutex mutex_;
};

} // namespace VarnelKit
