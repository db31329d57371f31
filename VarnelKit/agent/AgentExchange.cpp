#include "VarnelKit/agent/AgentExchange.hpp"

#include <optional>

#include "VarnelKit/agent/AgentChannel.hpp"
#include "VarnelKit/agent/AgentFrame.hpp"
#include "VarnelKit/agent/AmigaWireError.hpp"
#include "VarnelKit/agent/TcpConnect.hpp"

namespace VarnelKit {

using namespace VadozIrezEve;
using std::chrono::milliseconds;

namespace {

// The TLS attempt gets at most half the time (and 5 s), so that a plain agent behind a host that
// drops packets to the TLS port is still reached within the limit.
constexpr milliseconds tlsAttemptCap{5000};
constexpr milliseconds plainConnectCap{10'000};

milliseconds until(Clock::time_point deadline) {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
}

std::unique_ptr<AgentChannel> openChannel(const AgentEndpoint& endpoint, TlsPins& pins,
                                          Clock::time_point deadline) {
    const std::string hostPort = TlsPins::key(endpoint.host, endpoint.port);
    const auto pinned = pins.pin(hostPort);
    std::string tlsFailure = "no TLS port above " + std::to_string(endpoint.port);
    if (endpoint.port < 65535) {
        const auto tlsDeadline = Clock::now() + std::min(tlsAttemptCap, until(deadline) / 2);
        const auto tlsPort = static_cast<uint16_t>(endpoint.port + 1);
        const auto connected = connectTcp(endpoint.host, tlsPort, until(pinned ? deadline : tlsDeadline));
        if (connected.fd >= 0) {
            std::optional<TlsChannel> tls;
            try {
                tls = tlsChannel(connected.fd, endpoint.host, pinned ? deadline : tlsDeadline);
            } catch (const AmigaWireError& error) {
                tlsFailure = error.text();
            }
            if (tls) {
                if (!pins.pinOrMatch(hostPort, tls->fingerprint))
                    throw AmigaWireError::unreachable(
                        "the TLS key of the agent at " + hostPort + " has changed: pinned sha256:" +
                        pins.pin(hostPort).value_or("") + ", offered sha256:" + tls->fingerprint +
                        ". If the agent's key was replaced on purpose, forget the pin (forgetPin " +
                        hostPort + ") and connect again.");
                return std::move(tls->channel);
            }
        } else {
            tlsFailure = connected.error;
        }
    }
    if (pinned)
        throw AmigaWireError::unreachable("the agent at " + hostPort +
                                          " has a pinned TLS key but TLS failed (" + tlsFailure +
                                          "); no plain connection is made to it");
    const auto connected =
        connectTcp(endpoint.host, endpoint.port, std::min(plainConnectCap, until(deadline)));
    if (connected.fd < 0)
        throw AmigaWireError::unreachable(connected.error);
    return plainChannel(connected.fd);
}

Bytes readReply(AgentChannel& channel, Clock::time_point deadline) {
    uint8_t header[AgentProtocol::headerSize];
    channel.recvExact(header, sizeof header, deadline);
    const ReplyHeader parsed = parseReplyHeader(header);
    Bytes payload(parsed.length);
    channel.recvExact(payload.data(), payload.size(), deadline);
    return replyPayload(parsed, std::move(payload));
}

} // namespace

Bytes agentExchange(const AgentEndpoint& endpoint, AgentProtocol::Opcode opcode, ByteView payload,
                    milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    const auto pins = endpoint.pins ? endpoint.pins : TlsPins::shared();
    auto channel = openChannel(endpoint, *pins, deadline);
    if (!endpoint.token.empty()) {
        const Bytes token(endpoint.token.begin(), endpoint.token.end());
        channel->sendAll(encodeRequest(AgentProtocol::Opcode::auth, token), deadline);
        readReply(*channel, deadline);
    }
    channel->sendAll(encodeRequest(opcode, payload), deadline);
    return readReply(*channel, deadline);
}

} // namespace VarnelKit
