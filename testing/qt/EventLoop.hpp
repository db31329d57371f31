#pragma once

#include <chrono>
#include <functional>

namespace OrvaneTesting {

// Runs the Qt event loop of the current thread until `done` answers true or `timeout` passes;
// answers whether `done` became true. Queued results from workers arrive while it spins.
bool spinUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop for `duration`, for checks that something does NOT happen.
void spinFor(std::chrono::milliseconds duration);

} // namespace OrvaneTesting
