#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace FleetKit {

// The outcome of opening a TCP connection: a connected descriptor (blocking, TCP_NODELAY set)
// or the reason it failed, in the texts users see: "cannot resolve HOST", "socket: ...",
// "connect: ..." or "connect timeout to HOST:PORT". The agent client and the RFB client wrap the
// reason in their own error.
struct TcpConnectResult {
    int fd = -1;
    std::string error;
    bool refused = false; // the peer answered with a reset (nothing listens there)
};

// Resolves `host` (IPv4, first result) and connects within `timeout`.
TcpConnectResult connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

// The system's text for an error number.
std::string systemErrorText(int error);

} // namespace FleetKit
