#include "testing/fleet/ConnectionHolders.hpp"

#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

namespace OrvaneTesting {

ConnectionHolders::ConnectionHolders(const std::vector<std::string>& addresses, uint16_t port,
                                     std::chrono::milliseconds hold) {
    for (const auto& address : addresses) {
        listeners_.push_back(std::make_unique<LoopbackListener>(
            address, port, [current = current_, max = max_, accepted = accepted_, hold](int) {
                ++*accepted;
                const int now = ++*current;
                int seen = max->load();
                while (now > seen && !max->compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(hold); // clock-ok: paces the peer: holds the connection a while
                --*current;
            }));
    }
}

ConnectionHolders::~ConnectionHolders() {
    for (auto& listener : listeners_)
        listener->stop();
}

namespace {

// Ports outside the range the system hands out to port 0 and to outgoing connections, so that
// between this check and the test's own bind only a program binding that very port can take it.
std::pair<uint32_t, uint32_t> portsTheSystemHandsOutNot() {
    uint32_t low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    if (low > 12000)
        return {10000, low - 2};
    return {high + 1, 65534};
}

} // namespace

uint16_t ConnectionHolders::freePortOnAll(const std::vector<std::string>& addresses) {
    const auto [first, last] = portsTheSystemHandsOutNot();
    for (int attempt = 0; attempt < 200 && first < last; ++attempt) {
        const uint16_t port = uint16_t(first + std::random_device{}() % (last - first));
        bool free = true;
        for (const auto& address : addresses) {
            if (!LoopbackListener::canBind(address, port) ||
                !LoopbackListener::canBind(address, uint16_t(port + 1))) {
                free = false;
                break;
            }
        }
        if (free)
            return port;
    }
    throw std::runtime_error("no port is free on all loopback addresses");
}

} // namespace OrvaneTesting
