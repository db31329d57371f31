/*
 * Measures how many connections a client keeps open together by holding them at a shared gate.
 * Handlers on the different listeners count themselves in under the gate's mutex, wait until
 * enough are open or the limit passes, and count themselves out. The gate opens once and stays
 * open. A separate helper picks a port for such a test by trying random candidates on the given
 * addresses.
 */
#include "testing/fleet/ConnectionHolders.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>

#include "testing/HangLimit.hpp"

namespace OrvaneTesting {

struct ConnectionHolders::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    int open = 0;
    bool reached = false;
};

ConnectionHolders::ConnectionHolders(const std::vector<std::string>& addresses, uint16_t port, int openAtOnce)
    : gate_(std::make_shared<Gate>()) {
    for (const auto& address : addresses) {
        // The handler holds shared pointers to the gate and counters, so it does not depend on
        // this object's address.
        listeners_.push_back(std::make_unique<LoopbackListener>(
            address, port, [gate = gate_, max = max_, accepted = accepted_, openAtOnce](int) {
                ++*accepted;
                std::unique_lock lock(gate->mutex);
                const int now = ++gate->open;
                // Load and store are two steps; the gate's mutex keeps a higher count from being
                // overwritten by a lower one.
                if (now > max->load())
                    max->store(now);
                gate->reached = gate->reached || now >= openAtOnce;
                gate->changed.notify_all();
                // Waiting releases the mutex, which lets further connections in to be counted.
                // After a timeout the gate is opened, so later arrivals do not wait again.
                if (!gate->changed.wait_for(lock, hangLimit(), [&] { return gate->reached; }))
                    gate->reached = true;
                --gate->open;
            }));
    }
}

ConnectionHolders::~ConnectionHolders() {
    {
        std::lock_guard lock(gate_->mutex);
        // The gate opens before the listeners are stopped, or handlers could sit in their wait
        // during the stop.
        gate_->reached = true;
    }
    gate_->changed.notify_all();
    for (auto& listener : listeners_)
        listener->stop();
}

namespace {

// Ports outside the range the system hands out to port 0 and to outgoing connections, so that
// between this check and the test's own bind only a program binding that very port can take it.
std::pair<uint32_t, uint32_t> portsTheSystemHandsOutNot() {
    // These values stay in force if the file cannot be opened.
    uint32_t low = 32768, high = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    // With the default low of 32768 the draw gives 10000 to 32765, so the port after it also stays
    // below the system's range. If high is 65535, the other branch yields an empty range and the
    // caller throws.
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
