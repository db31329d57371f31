#include "testing/fleet/ConnectionHolders.hpp"

#include <random>
#include <stdexcept>
#include <thread>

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
                std::this_thread::sleep_for(hold);
                --*current;
            }));
    }
}

ConnectionHolders::~ConnectionHolders() {
    for (auto& listener : listeners_)
        listener->stop();
}

uint16_t ConnectionHolders::freePortOnAll(const std::vector<std::string>& addresses) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = uint16_t(20000 + (std::random_device{}() % 30000));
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
