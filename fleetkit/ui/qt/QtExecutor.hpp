#pragma once

#include "fleetkit/fleet/Executor.hpp"

class QObject;

namespace FleetKit {

// The fleet library's main executor in a Qt program: work posted from any thread runs on the
// thread that made the executor (the GUI thread), in order, and delayed work on a Qt timer. Work
// still queued when the executor goes is dropped.
class QtExecutor : public Executor {
public:
    QtExecutor();
    ~QtExecutor() override;
    QtExecutor(const QtExecutor&) = delete;
    QtExecutor& operator=(const QtExecutor&) = delete;

    void post(std::function<void()> work) override;
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work) override;

private:
    QObject* context_;
};

} // namespace FleetKit
