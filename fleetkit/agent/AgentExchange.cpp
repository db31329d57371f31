#include "fleetkit/agent/AgentExchange.hpp"

#include <optional>

#include "fleetkit/agent/AgentChannel.hpp"
#include "fleetkit/agent/AgentFrame.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"
#include "fleetkit/agent/TcpConnect.hpp"

namespace FleetKit {

using namespace DiskKit;
using std::chrono::milliseconds;

namespace {

// An unsettled agent's TLS attempt gets at most half the time (and 5 s), so that a plain agent
// behind a host that drops packets to the TLS port is still reached within the limit.
constexpr milliseconds tlsAttemptCap{5000};
constexpr milliseconds plainConnectCap{10'000};

milliseconds until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

std::unique_ptr<AgentChannel> connectPlain(const std::string& host, uint16_t port,
                                           Clock::time_point deadline) {
    const auto connected = connectTcp(host, port, std::min(plainConnectCap, until(deadline)));
    if (connected.fd < 0)
        throw AmigaWireError::unreachable(connected.error);
    return plainChannel(connected.fd);
}

std::unique_ptr<AgentChannel> connectTrustedTls(const AgentEndpoint& endpoint, TlsPins& pins,
                                                Clock::time_point deadline) {
    const std::string hostPort = TlsPins::key(endpoint.host, endpoint.port);
    const auto trusted = pins.pin(hostPort);
    if (!trusted)
        throw AmigaWireError::unreachable("no certificate of the agent at " + hostPort +
                                          " is trusted: open Edit\u2026 on its tile and save to check "
                                          "the certificate again");
    if (endpoint.port == 65535)
        throw AmigaWireError::unreachable("the agent at " + hostPort + " has no TLS port above its port");
    std::optional<TlsChannel> tls;
    try {
        tls = connectTls(endpoint.host, uint16_t(endpoint.port + 1), deadline);
    } catch (const AmigaWireError& error) {
        throw AmigaWireError::unreachable("TLS to the agent at " + hostPort + " failed (" + error.text() +
                                          "); an agent that speaks TLS never gets a plain connection");
    }
    if (tls->fingerprint != *trusted)
        throw AmigaWireError::unreachable(
            "the TLS key of the agent at " + hostPort + " has changed: trusted sha256 " +
            groupedFingerprint(*trusted) + ", offered sha256 " + groupedFingerprint(tls->fingerprint) +
            ". If the agent's key was replaced on purpose, open Edit\u2026 on its tile, press \"Forget "
            "Certificate\" and save to trust the new key.");
    return std::move(tls->channel);
}

std::unique_ptr<AgentChannel> openChannel(const AgentEndpoint& endpoint, TlsPins& pins,
                                          Clock::time_point deadline) {
    switch (endpoint.transport) {
    case AgentTransport::tls:
        return connectTrustedTls(endpoint, pins, deadline);
    case AgentTransport::plain:
        return connectPlain(endpoint.host, endpoint.port, deadline);
    case AgentTransport::unsettled:
        break;
    }
    throw AmigaWireError::unreachable("nothing is sent to the agent at " +
                                      TlsPins::key(endpoint.host, endpoint.port) +
                                      " until you settle how to reach it: open Edit\u2026 on its tile and "
                                      "save, then trust its certificate or agree to an unencrypted "
                                      "connection");
}

Bytes readReply(AgentChannel& channel, Clock::time_point deadline) {
    uint8_t header[AgentProtocol::headerSize];
    channel.recvExact(header, sizeof header, deadline);
    const ReplyHeader parsed = parseReplyHeader(header);
    Bytes payload(parsed.length);
    channel.recvExact(payload.data(), payload.size(), deadline);
    return replyPayload(parsed, std::move(payload));
}

Bytes exchangeOver(AgentChannel& channel, const std::string& token, AgentProtocol::Opcode opcode,
                   ByteView payload, Clock::time_point deadline) {
    if (!token.empty()) {
        const Bytes tokenBytes(token.begin(), token.end());
        channel.sendAll(encodeRequest(AgentProtocol::Opcode::auth, tokenBytes), deadline);
        readReply(channel, deadline);
    }
    channel.sendAll(encodeRequest(opcode, payload), deadline);
    return readReply(channel, deadline);
}

} // namespace

Bytes agentExchange(const AgentEndpoint& endpoint, AgentProtocol::Opcode opcode, ByteView payload,
                    milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const auto pins = endpoint.pins ? endpoint.pins : TlsPins::shared();
    auto channel = openChannel(endpoint, *pins, deadline);
    return exchangeOver(*channel, endpoint.token, opcode, payload, deadline);
}

Bytes unsettledExchange(const std::string& host, uint16_t port, AgentProtocol::Opcode opcode,
                        ByteView payload, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::unique_ptr<AgentChannel> channel;
    if (port < 65535) {
        try {
            channel = connectTls(host, uint16_t(port + 1),
                                 Clock::now() + std::min(tlsAttemptCap, until(deadline) / 2))
                          .channel;
        } catch (const AmigaWireError&) {
            // No TLS there: the plain port may still hold an agent.
        }
    }
    if (!channel)
        channel = connectPlain(host, port, deadline);
    return exchangeOver(*channel, {}, opcode, payload, deadline);
}

} // namespace FleetKit
