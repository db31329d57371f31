#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <stop_token>

namespace BuildKit {

// Thrown when a long operation stops because its stop token was triggered.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// Waits `delay`, ending early with CancellationError when `stop` is triggered. Tests pass a
// virtual clock instead of the real one.
using Sleeper = std::function<void(std::chrono::milliseconds delay, std::stop_token stop)>;
void sleepUnlessStopped(std::chrono::milliseconds delay, std::stop_token stop);

} // namespace BuildKit
