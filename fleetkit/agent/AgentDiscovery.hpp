#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace FleetKit {

// What an agent offers before the user settles how to reach it. Finding out sends no token and
// no request: only the TLS handshake on port + 1, then, when that fails, a bare connection to the
// port that is closed at once.
struct TransportCheck {
    enum class Kind {
        tls,        // TLS works: the user compares `fingerprint` with the agent's own
        plainOnly,  // no TLS, but the plain port takes connections
        unreachable // neither port answers
    };
    Kind kind = Kind::unreachable;
    std::string fingerprint;  // tls: SHA-256 of the certificate's key, 64 lower-case hex digits
    std::string tlsFailure;   // plainOnly, unreachable: why TLS did not work
    std::string plainFailure; // unreachable: why the plain port did not answer
};

TransportCheck checkTransport(const std::string& host, uint16_t port, std::chrono::milliseconds limit);

// A network sweep's probe: true when an agent at host:port answers the information request or
// wants a token. It carries no token and keeps no key.
bool answersAsAgent(const std::string& host, uint16_t port, std::chrono::milliseconds limit);

} // namespace FleetKit
