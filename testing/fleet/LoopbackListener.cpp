/*
 * Listens on an IPv4 address and runs a callback on a separate thread for each accepted
 * connection. An acceptor thread polls the listening socket together with a pipe, so that stop()
 * can wake it from an endless wait. Open descriptors are kept in open_ under mutex_, which lets
 * stop() shut down connections whose callbacks are still blocked in a read or write. The two free
 * functions at the end transfer whole buffers over a socket.
 */
#include "testing/fleet/LoopbackListener.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace OrvaneTesting {

namespace {

// Returns a bound socket that is not yet listening, or -1; the caller owns the descriptor. Port 0
// makes the system choose a free port.
int bound(const std::string& address, uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The answer holds only for the moment of the call, since the probe socket is closed again before
// returning.
bool LoopbackListener::canBind(const std::string& address, uint16_t port) {
    const int fd = bound(address, port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

LoopbackListener::LoopbackListener(const std::string& address, uint16_t port, Serve serve)
    : address_(address), serve_(std::move(serve)) {
    fd_ = bound(address, port);
    if (fd_ < 0 || ::listen(fd_, 512) != 0)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    // Reads back the real port, which differs from the argument when that was 0.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &length);
    port_ = ntohs(sa.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener() {
    stop();
}

void LoopbackListener::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true))
        return;
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    // Once the acceptor has ended, workers_ can no longer grow and is walked below without the
    // lock. The lock is also dropped before joining the workers, because each needs it to remove
    // its entry from open_.
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_)
        worker.join();
    ::close(fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void LoopbackListener::acceptLoop() {
    while (!stopping_) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // An interrupted poll leaves both revents at 0, so the loop simply goes round again.
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::lock_guard lock(mutex_);
        auto slot = open_.insert(open_.end(), client);
        workers_.emplace_back([this, client, slot] {
            serve_(client);
            // Erasing and closing under one lock keeps stop() from shutting down a descriptor
            // number that has already been closed and reused.
            std::lock_guard inner(mutex_);
            open_.erase(slot);
            ::close(client);
        });
    }
}

// A single recv may deliver only part of the data, so it repeats until n bytes are in. False means
// an error or an end of stream first; out may then be partly filled.
bool readFully(int fd, void* out, size_t n) {
    auto* p = static_cast<uint8_t*>(out);
    while (n > 0) {
        const ssize_t got = ::recv(fd, p, n, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += got;
        n -= size_t(got);
    }
    return true;
}

bool writeFully(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE.
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            if (sent < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

} // namespace OrvaneTesting
