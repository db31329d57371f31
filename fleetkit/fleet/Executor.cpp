#include "fleetkit/fleet/Executor.hpp"

namespace FleetKit {

WorkerPool::WorkerPool(size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void WorkerPool::run(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    if (idle_ < queue_.size() && threads_.size() < maxThreads_)
        threads_.emplace_back([this] { loop(); });
    else
        wake_.notify_one();
}

void WorkerPool::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty())
            return; // stopping, nothing left
        auto work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
        lock.lock();
    }
}

SerialQueue::SerialQueue(std::weak_ptr<WorkerPool> workers) : workers_(std::move(workers)) {}

void SerialQueue::run(std::function<void()> work) {
    auto pool = workers_.lock();
    if (!pool)
        return;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(work));
        if (state_->draining)
            return;
        state_->draining = true;
    }
    pool->run([state = state_] {
        while (true) {
            std::function<void()> next;
            {
                std::lock_guard lock(state->mutex);
                if (state->queue.empty()) {
                    state->draining = false;
                    return;
                }
                next = std::move(state->queue.front());
                state->queue.pop_front();
            }
            next();
        }
    });
}

} // namespace FleetKit
