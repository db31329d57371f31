#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "diskkit/device/ByteFields.hpp"

namespace FleetKit {

using Clock = std::chrono::steady_clock;

// One connection to an agent, in plain text or TLS. Every read and write ends by the deadline;
// failures throw AmigaWireError::unreachable with the texts "send failed: ...", "recv: ...",
// "connection closed mid-message" or "timed out waiting for the agent".
class AgentChannel {
public:
    virtual ~AgentChannel() = default;
    virtual void sendAll(DiskKit::ByteView bytes, Clock::time_point deadline) = 0;
    virtual void recvExact(uint8_t* out, size_t count, Clock::time_point deadline) = 0;
};

// A plain connection over a connected socket (owned from here on).
std::unique_ptr<AgentChannel> plainChannel(int fd);

// The TLS handshake over a connected socket (owned from here on). On success the channel and the
// SHA-256 of the server's public key (64 lower-case hex digits); the certificate chain is not
// checked against any authority: the caller compares the key with its pin.
struct TlsChannel {
    std::unique_ptr<AgentChannel> channel;
    std::string fingerprint;
};
TlsChannel tlsChannel(int fd, const std::string& host, Clock::time_point deadline);
// Connects to host:port and runs the TLS handshake, all by the deadline. Throws
// AmigaWireError::unreachable with the connection's or the handshake's own text.
TlsChannel connectTls(const std::string& host, uint16_t port, Clock::time_point deadline);

} // namespace FleetKit
