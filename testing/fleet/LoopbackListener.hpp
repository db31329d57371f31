#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace OrvaneTesting {

// A TCP listener on one loopback address that hands every accepted connection to `serve` on a
// thread of its own. Stopping closes the listener, shuts down the open connections and joins all
// threads, so a test server never outlives its test.
class LoopbackListener {
public:
    using Serve = std::function<void(int fd)>;

    // Port 0 picks a free one. Throws when the address and port cannot be bound.
    LoopbackListener(const std::string& address, uint16_t port, Serve serve);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return port_; }
    const std::string& address() const { return address_; }
    void stop();

    // Binds nothing: true when `address:port` can be bound now.
    static bool canBind(const std::string& address, uint16_t port);

private:
    void acceptLoop();

    std::string address_;
    uint16_t port_ = 0;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    Serve serve_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::list<int> open_;
    std::list<std::thread> workers_;
    std::thread acceptor_;
};

// Reads or writes exactly n bytes on a blocking descriptor; false when the peer went away.
bool readFully(int fd, void* out, size_t n);
bool writeFully(int fd, const void* data, size_t n);

} // namespace OrvaneTesting
