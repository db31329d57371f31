/*
 * Turns a minimum wait into a scaled hang limit and a deadline built on it. The other functions go
 * through hangLimit, so they share its floor of a minute and its scale, which is read from the
 * environment again on each call.
 */
#include "testing/HangLimit.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>

namespace OrvaneTesting {

namespace {

double timeScale() {
    const char* text = std::getenv("ORVANE_TEST_TIME_SCALE");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    // Text after the number, as in "2x", leaves end short of the closing zero, and the factor
    // falls back to 1.
    const double value = std::strtod(text, &end);
    // A factor under 1 would shorten the guard below the minute every wait is promised.
    return (end && *end == '\0' && value >= 1.0) ? value : 1.0;
}

} // namespace

std::chrono::milliseconds hangLimit(std::chrono::milliseconds atLeast) {
    // With a scale of 2, ten seconds become one minute here and 120000 ms in the result.
    const auto base = std::max<std::chrono::milliseconds>(atLeast, std::chrono::minutes(1));
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * timeScale()));
}

std::chrono::seconds hangLimitSeconds() {
    // Rounds up, so 60500 ms give 61 s and never less than the limit.
    return std::chrono::ceil<std::chrono::seconds>(hangLimit());
}

int hangLimitMsecs() {
    return static_cast<int>(std::min<long long>(hangLimit().count(), std::numeric_limits<int>::max()));
}

HangDeadline::HangDeadline(std::chrono::milliseconds atLeast)
    : end_(std::chrono::steady_clock::now() + hangLimit(atLeast)), limit_(hangLimit(atLeast)) {}

bool HangDeadline::expired() const {
    return std::chrono::steady_clock::now() >= end_;
}

} // namespace OrvaneTesting
