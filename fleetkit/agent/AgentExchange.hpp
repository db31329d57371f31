#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "diskkit/device/ByteFields.hpp"
#include "fleetkit/agent/AgentProtocol.hpp"
#include "fleetkit/agent/AgentTransport.hpp"
#include "fleetkit/agent/TlsPins.hpp"

namespace FleetKit {

// One blocking request exchange with an agent: connect, token frame when there is a token, the
// request, the reply; all within `limit`. The connection is the one settled for the agent: TLS
// on port + 1 whose key must be the trusted one (another key fails naming both fingerprints),
// or plain text on the port. An agent not settled yet gets no connection at all, and a TLS agent
// whose TLS fails gets no plain one instead. Throws AmigaWireError.
struct AgentEndpoint {
    std::string host;
    uint16_t port = AgentProtocol::defaultPort;
    std::string token;
    AgentTransport transport = AgentTransport::unsettled;
    std::shared_ptr<TlsPins> pins; // the process's pins when empty
};

DiskKit::Bytes agentExchange(const AgentEndpoint& endpoint, AgentProtocol::Opcode opcode,
                             DiskKit::ByteView payload, std::chrono::milliseconds limit);

// One request to whatever answers at host:port before anyone has settled how to reach it (a
// network sweep): TLS on port + 1 when something answers there, its key neither checked nor
// kept, else plain text on the port. It never carries a token.
DiskKit::Bytes unsettledExchange(const std::string& host, uint16_t port, AgentProtocol::Opcode opcode,
                                 DiskKit::ByteView payload, std::chrono::milliseconds limit);

} // namespace FleetKit
