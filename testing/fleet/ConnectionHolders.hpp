#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testing/fleet/LoopbackListener.hpp"

namespace OrvaneTesting {

// Listeners on many loopback addresses, one port, that accept a connection, hold it for a while
// without a word and close it: they count how many connections a sweep keeps open at once.
class ConnectionHolders {
public:
    ConnectionHolders(const std::vector<std::string>& addresses, uint16_t port,
                      std::chrono::milliseconds hold);
    ~ConnectionHolders();

    int maxConcurrent() const { return max_->load(); }
    int accepted() const { return accepted_->load(); }

    // A port that all of these addresses (and the port after it) can bind now, outside the range
    // the system hands out, so that it stays free until the test binds it (or means to find it
    // closed).
    static uint16_t freePortOnAll(const std::vector<std::string>& addresses);

private:
    std::shared_ptr<std::atomic<int>> current_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> max_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> accepted_ = std::make_shared<std::atomic<int>>(0);
    std::vector<std::unique_ptr<LoopbackListener>> listeners_;
};

} // namespace OrvaneTesting
