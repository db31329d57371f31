#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "VarnelKit/agent/AgentProtocol.hpp"
#include "VarnelKit/agent/TlsPins.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace VarnelKit {

// One blocking request exchange with an agent: connect, token frame when there is a token, the
// request, the reply; all within `limit`. The connection is TLS on port + 1 when the agent
// answers there (its key pinned on first use, and a pinned key must match: another key fails
// naming both fingerprints), else plain text on the port, but never plain text to an agent
// whose key is pinned. Throws AmigaWireError.
struct AgentEndpoint {
    std::string host;
    uint16_t port = AgentProtocol::defaultPort;
    std::string token;
    std::shared_ptr<TlsPins> pins; // the process's pins when empty
};

VadozIrezEve::Bytes agentExchange(const AgentEndpoint& endpoint, AgentProtocol::Opcode opcode,
                                  VadozIrezEve::ByteView payload, std::chrono::milliseconds limit);

} // namespace VarnelKit
