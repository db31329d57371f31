#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Orvane {

// One worker thread that runs submitted jobs strictly in submission order. Jobs queued when the
// queue is destroyed still run before the destructor returns, so nothing queued is lost.
class SerialWorkQueue {
public:
    SerialWorkQueue();
    ~SerialWorkQueue();
    SerialWorkQueue(const SerialWorkQueue&) = delete;
    SerialWorkQueue& operator=(const SerialWorkQueue&) = delete;

    // Queues `job` and returns at once.
    void async(std::function<void()> job);
    // Queues `job` and waits until it (and everything queued before it) has run.
    void sync(std::function<void()> job);
    // Whether the caller is a job of this queue (which must never wait for the queue).
    bool isCurrentThread() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void work(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread worker_;
};

} // namespace Orvane
