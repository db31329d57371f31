#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/fleet/LoopbackListener.hpp"

namespace OrvaneTesting {

// Listeners on many loopback addresses, one port, that accept a connection and hold it without a
// word until `openAtOnce` connections are open together (once reached, no later one waits), then
// close it: they count how many connections a sweep keeps open at once. A sweep that never
// overlaps that many is let through after one wait of the hang limit, so its test fails on the
// count instead of hanging.
class ConnectionHolders {
public:
    ConnectionHolders(const std::vector<std::string>& addresses, uint16_t port, int openAtOnce);
    ~ConnectionHolders();

    int maxConcurrent() const { return max_->load(); }
    int accepted() const { return accepted_->load(); }

    // A port that all of these addresses (and the port after it) can bind now, outside the range
    // the system hands out, so that it stays free until the test binds it (or means to find it
    // closed).
    static uint16_t freePortOnAll(const std::vector<std::string>& addresses);

private:
    struct Gate;
    std::shared_ptr<Gate> gate_;
    std::shared_ptr<std::atomic<int>> max_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> accepted_ = std::make_shared<std::atomic<int>>(0);
    std::vector<std::unique_ptr<LoopbackListener>> listeners_;
};

} // namespace OrvaneTesting
