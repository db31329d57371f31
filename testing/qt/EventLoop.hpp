#pragma once

#include "testing/HangLimit.hpp"

#include <QTimer>

#include <chrono>
#include <functional>

namespace OrvaneTesting {

// Runs the Qt event loop of the current thread until `done` answers true; answers whether it did.
// Queued results from workers arrive while it spins. It gives up only at the hang limit for
// `atLeast` (HangLimit.hpp: a minute or more), so a slow machine never makes it answer false.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds atLeast = std::chrono::minutes(1));

// Runs the event loop for `duration`, for checks that something does NOT happen. Those checks can
// only miss a fault on a slow machine, never fail a sound one; nothing may wait with it for
// something that should happen.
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
