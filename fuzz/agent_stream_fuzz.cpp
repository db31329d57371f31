// What a networked Amiga's agent sends back, as it arrives over a real socket: a stand-in agent on
// the loopback interface answers one exchange (with a token, so the reply to the token frame comes
// first) with the input, written in pieces of sizes the input's first byte picks, then hangs up.
// The client's reassembly (AgentChannel's reads across pieces, AgentExchange's header then payload)
// must end in a reply or AmigaWireError, and never wait past the exchange's limit.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "fleetkit/agent/AgentExchange.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

using namespace FleetKit;

namespace {

// A listening socket on 127.0.0.1 with a port of the system's choosing, made once.
int listener(uint16_t& port) {
    static uint16_t chosen = 0;
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(s, 4) != 0 || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        chosen = ntohs(address.sin_port);
        return s;
    }();
    port = chosen;
    return fd;
}

void answer(int server, const uint8_t* data, size_t size, size_t piece) {
    const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::send(client, data + done, std::min(piece, size - done), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::shutdown(client, SHUT_WR);
    uint8_t drain[4096];
    while (::recv(client, drain, sizeof drain, 0) > 0) {
    }
    ::close(client);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t piece = size_t(data[0] % 16) + 1;
    uint16_t port = 0;
    const int server = listener(port);
    std::thread agent(answer, server, data + 1, size - 1, piece);
    AgentEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = port;
    endpoint.token = "fuzz-token";
    endpoint.transport = AgentTransport::plain;
    try {
        (void)agentExchange(endpoint, AgentProtocol::Opcode::info, {}, std::chrono::seconds(4));
    } catch (const AmigaWireError&) {
    }
    agent.join();
    return 0;
}
