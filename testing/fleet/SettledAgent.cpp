/*
 * Runs the transport check against a fake agent and turns its result into the transport to use,
 * pinning the reported fingerprint first when TLS answered.
 */
#include "testing/fleet/SettledAgent.hpp"

#include <stdexcept>

#include "fleetkit/agent/AgentDiscovery.hpp"
#include "testing/HangLimit.hpp"

namespace OrvaneTesting {

FleetKit::AgentTransport settleLikeTheUser(const FakeAgent& agent, FleetKit::TlsPins& pins) {
    const auto check = FleetKit::checkTransport(agent.host(), agent.port(), hangLimit());
    switch (check.kind) {
    case FleetKit::TransportCheck::Kind::tls:
        pins.trust(FleetKit::TlsPins::key(agent.host(), agent.port()), check.fingerprint);
        return FleetKit::AgentTransport::tls;
    case FleetKit::TransportCheck::Kind::plainOnly:
        return FleetKit::AgentTransport::plain;
    case FleetKit::TransportCheck::Kind::unreachable:
        // Leaves the switch for the throw below, so an unreachable agent never yields a transport.
        break;
    }
    throw std::runtime_error("the test agent does not answer: " + check.plainFailure);
}

} // namespace OrvaneTesting
