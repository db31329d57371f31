#include "fleetkit/agent/AgentDiscovery.hpp"

#include <algorithm>
#include <unistd.h>

#include "fleetkit/agent/AgentChannel.hpp"
#include "fleetkit/agent/AgentExchange.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/agent/TcpConnect.hpp"

namespace FleetKit {

using std::chrono::milliseconds;

TransportCheck checkTransport(const std::string& host, uint16_t port, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    TransportCheck check;
    if (port < 65535) {
        try {
            // Half the time at most, so that a host dropping packets to the TLS port leaves time
            // to find the plain one.
            const TlsChannel tls = connectTls(host, uint16_t(port + 1), Clock::now() + limit / 2);
            check.kind = TransportCheck::Kind::tls;
            check.fingerprint = tls.fingerprint;
            return check;
        } catch (const AmigaWireError& error) {
            check.tlsFailure = error.text();
        }
    } else {
        check.tlsFailure = "no TLS port above 65535";
    }
    const auto left =
        std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    const auto plain = connectTcp(host, port, left);
    if (plain.fd >= 0) {
        ::close(plain.fd);
        check.kind = TransportCheck::Kind::plainOnly;
    } else {
        check.kind = TransportCheck::Kind::unreachable;
        check.plainFailure = plain.error;
    }
    return check;
}

bool answersAsAgent(const std::string& host, uint16_t port, milliseconds limit) {
    try {
        unsettledExchange(host, port, AgentProtocol::Opcode::info, {}, limit);
        return true;
    } catch (const AmigaWireError& error) {
        return error.kind() == AmigaWireError::Kind::authRequired;
    }
}

} // namespace FleetKit
