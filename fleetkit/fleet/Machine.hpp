#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "diskkit/device/Uuid.hpp"
#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/agent/AgentTransport.hpp"

namespace FleetKit {

using DiskKit::Uuid;

// A saved Amiga. The token lives in the secret store, never in the saved list; the transport is
// the one the user settled for its agent (its trusted TLS key lives in TlsPins).
struct Machine {
    Uuid id;
    std::string name;
    std::string host;
    uint16_t port = AgentProtocol::defaultPort;
    std::string token;
    AgentTransport transport = AgentTransport::unsettled;

    bool operator==(const Machine&) const = default;
};

// The last probe of a machine.
struct MachineStatus {
    bool online = false;
    std::optional<int64_t> latencyMs;
    std::map<std::string, std::string> info;
    std::optional<std::string> lastError;
    std::optional<std::chrono::system_clock::time_point> lastSeen;
    // A machine settled on plain text whose agent answered a TLS handshake on port + 1 at the last
    // probe (no token sent there, no key kept): it can move to TLS.
    bool offersTls = false;

    // "chip 1800 KB  fast 118 MB": the free memory facts, "—" for one that is missing or not a
    // number.
    std::string memorySummary() const;
    bool operator==(const MachineStatus&) const = default;
};

} // namespace FleetKit
