#include "Orvane/core/browser/BackgroundWork.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Orvane::BackgroundWork {

namespace {

struct Counter {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

Counter& counter() {
    // Never destroyed: jobs may still end while the process exits.
    static Counter* instance = new Counter();
    return *instance;
}

} // namespace

void start(std::function<void()> job) {
    Counter& c = counter();
    {
        std::lock_guard lock(c.mutex);
        ++c.running;
    }
    std::thread([job = std::move(job), &c]() mutable {
        try {
            job();
        } catch (...) {
        }
        // What the job holds (sessions, devices, a transfer) goes before the job counts as ended:
        // a waiter, and the process exit after it, must find nothing of it still being torn down.
        job = nullptr;
        std::lock_guard lock(c.mutex);
        if (--c.running == 0)
            c.idle.notify_all();
    }).detach();
}

bool waitUntilIdle(std::chrono::milliseconds limit) {
    Counter& c = counter();
    std::unique_lock lock(c.mutex);
    return c.idle.wait_for(lock, limit, [&] { return c.running == 0; });
}

} // namespace Orvane::BackgroundWork
