#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace Orvane {

// The handle of a running build: its work runs on a thread of its own and is cancelled
// cooperatively through the stop token it receives. Destroying the handle requests the stop and
// waits for the work to end.
class BuildTask {
public:
    explicit BuildTask(std::function<void(std::stop_token)> body) : thread_(std::move(body)) {}
    BuildTask(const BuildTask&) = delete;
    BuildTask& operator=(const BuildTask&) = delete;

    void cancel() { thread_.request_stop(); }
    bool isCancelled() const { return thread_.get_stop_token().stop_requested(); }

private:
    std::jthread thread_;
};

} // namespace Orvane
