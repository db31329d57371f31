/*
 * Callers append jobs to a shared deque under the mutex, and one worker takes them from the front.
 * The lock is released before a job runs, so a job may itself queue more.
 */
#include "Orvane/core/run/SerialWorkQueue.hpp"

#include <future>

namespace Orvane {

SerialWorkQueue::SerialWorkQueue() : worker_([this](std::stop_token stop) { work(stop); }) {}

SerialWorkQueue::~SerialWorkQueue() {
    worker_.request_stop();
    worker_.join();
}

void SerialWorkQueue::async(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SerialWorkQueue::sync(std::function<void()> job) {
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference is sound because this frame waits until the job has run.
    async([&] {
        job();
        done.set_value();
    });
    finished.wait();
}

void SerialWorkQueue::work(std::stop_token stop) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // A stop request ends the wait too, but the worker leaves only once the deque is
            // empty.
            wake_.wait(lock, stop, [&] { return !jobs_.empty(); });
            if (jobs_.empty())
                return; // stopped with nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace Orvane
