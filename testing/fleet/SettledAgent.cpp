#include "testing/fleet/SettledAgent.hpp"

#include <stdexcept>

#include "VarnelKit/agent/AgentDiscovery.hpp"

namespace OrvaneTesting {

VarnelKit::AgentTransport settleLikeTheUser(const FakeAgent& agent, VarnelKit::TlsPins& pins) {
    const auto check = VarnelKit::checkTransport(agent.host(), agent.port(), std::chrono::seconds(10));
    switch (check.kind) {
    case VarnelKit::TransportCheck::Kind::tls:
        pins.trust(VarnelKit::TlsPins::key(agent.host(), agent.port()), check.fingerprint);
        return VarnelKit::AgentTransport::tls;
    case VarnelKit::TransportCheck::Kind::plainOnly:
        return VarnelKit::AgentTransport::plain;
    case VarnelKit::TransportCheck::Kind::unreachable:
        break;
    }
    throw std::runtime_error("the test agent does not answer: " + check.plainFailure);
}

} // namespace OrvaneTesting
