#pragma once

#include <chrono>

namespace OrvaneTesting {

// How long a test waits for something that should happen before it calls it a hang. It guards
// against a test that would otherwise never end; it is never the check itself, since a loaded or
// slow machine may take any time at all. At least a minute (or `atLeast`, when longer), times the
// factor in ORVANE_TEST_TIME_SCALE (a slow emulator or a sanitizer build may set it above 1).
std::chrono::milliseconds hangLimit(std::chrono::milliseconds atLeast = std::chrono::minutes(1));

// The hang limit in whole seconds, for the time limits of code under test that take seconds: a
// transfer that should arrive gets as long as any wait of a test for something that should happen.
std::chrono::seconds hangLimitSeconds();

// The hang limit in milliseconds as an int, for Qt's waits that take one (QTest::qWaitForWindowActive,
// QSignalSpy::wait); capped at the largest int, as a larger scale factor would overflow it.
int hangLimitMsecs();

// A hang guard's deadline, started at its making; the only clock test code reads directly.
class HangDeadline {
public:
    explicit HangDeadline(std::chrono::milliseconds atLeast = std::chrono::minutes(1));
    bool expired() const;
    std::chrono::milliseconds limit() const { return limit_; }

private:
    std::chrono::steady_clock::time_point end_;
    std::chrono::milliseconds limit_;
};

} // namespace OrvaneTesting
