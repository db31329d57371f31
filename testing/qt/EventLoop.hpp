#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace OrvaneTesting {

// Runs the Qt event loop of the current thread until `done` answers true or `timeout` passes;
// answers whether `done` became true. Queued results from workers arrive while it spins.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop for `duration`, for checks that something does NOT happen.
void spinFor(std::chrono::milliseconds duration);

// Counts the turns of the current thread's event loop (the beats of a 10 ms timer) from its
// making, to show the loop kept turning while something waited.
class EventLoopBeats {
public:
    EventLoopBeats();
    int count() const { return count_; }

private:
    QTimer timer_;
    int count_ = 0;
};

} // namespace OrvaneTesting
