#include "fleetkit/agent/AgentTransport.hpp"

namespace FleetKit {

std::optional<std::string> transportRecord(AgentTransport transport) {
    switch (transport) {
    case AgentTransport::tls:
        return "tls";
    case AgentTransport::plain:
        return "plain";
    case AgentTransport::unsettled:
        break;
    }
    return std::nullopt;
}

std::optional<AgentTransport> transportFromRecord(const std::string& word) {
    if (word == "tls")
        return AgentTransport::tls;
    if (word == "plain")
        return AgentTransport::plain;
    return std::nullopt;
}

} // namespace FleetKit
