#include "fleetkit/agent/TcpConnect.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace FleetKit {

std::string systemErrorText(int error) {
    return std::strerror(error);
}

TcpConnectResult connectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    // A name with spaces or control characters names no host: it is never sent to a resolver.
    const bool unusable = host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
                              return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
                          });
    if (unusable || getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return {-1, "cannot resolve " + host};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> results(found, &freeaddrinfo);

    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0)
        return {-1, "socket: " + systemErrorText(errno)};
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
        const int error = errno;
        if (error != EINPROGRESS) {
            ::close(fd);
            return {-1, "connect: " + systemErrorText(error), error == ECONNREFUSED};
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(0, timeout.count())));
        if (ready != 1) {
            ::close(fd);
            return {-1, "connect timeout to " + host + ":" + std::to_string(port)};
        }
        int pending = 0;
        socklen_t length = sizeof pending;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
        if (pending != 0) {
            ::close(fd);
            return {-1, "connect: " + systemErrorText(pending), pending == ECONNREFUSED};
        }
    }
    fcntl(fd, F_SETFL, flags);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {fd, {}};
}

} // namespace FleetKit
