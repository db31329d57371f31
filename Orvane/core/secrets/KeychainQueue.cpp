/*
 * Callers queue calls under one mutex, and a single thread makes them in order with the mutex
 * released. Writes are counted from queueing until their call has returned, which is what
 * waitForWrites relies on. The callbacks run without the mutex, so they may ask the queue for its
 * counts.
 */
#include "Orvane/core/secrets/KeychainQueue.hpp"

#include <vector>

namespace Orvane {

namespace {
// Each thread has its own copy; only loop() sets it, on the queue's thread.
thread_local bool isQueueThread = false;
}

KeychainQueue::KeychainQueue(std::function<void()> writesChanged)
    : writesChanged_(std::move(writesChanged)), thread_([this] { loop(); }) {}

KeychainQueue::~KeychainQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool KeychainQueue::onQueueThread() {
    return isQueueThread;
}

void KeychainQueue::run(Kind kind, std::function<void()> call, std::function<void()> dropped) {
    {
        std::lock_guard lock(mutex_);
        // The call and its count change under one lock, so the worker cannot finish a write before
        // it is counted.
        queue_.push_back({kind, std::move(call), std::move(dropped)});
        if (kind == Kind::write)
            ++writes_;
    }
    wake_.notify_one();
    if (kind == Kind::write && writesChanged_)
        writesChanged_();
}

void KeychainQueue::dropQueuedOthers() {
    std::vector<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        std::deque<Call> kept;
        for (auto& call : queue_) {
            if (call.kind == Kind::write)
                kept.push_back(std::move(call));
            else if (call.dropped)
                dropped.push_back(std::move(call.dropped));
        }
        queue_ = std::move(kept);
    }
    // Told after the lock is released, in the order the calls were queued.
    for (auto& tell : dropped)
        tell();
}

size_t KeychainQueue::writesLeft() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

size_t KeychainQueue::callsLeft() const {
    std::lock_guard lock(mutex_);
    // The running call has already left queue_, so it is added: one running and two queued give 3.
    return queue_.size() + (running_ ? 1 : 0);
}

bool KeychainQueue::waitForWrites(std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return writesDone_.wait_until(lock, deadline, [this] { return writes_ == 0; });
}

void KeychainQueue::loop() {
    isQueueThread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and everything given has been made
        Call call = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        call.run();
        lock.lock();
        running_ = false;
        if (call.kind != Kind::write)
            continue;
        // Counted down only after the call has returned, so a waiter is not woken while the last
        // write is still being made.
        if (--writes_ == 0)
            writesDone_.notify_all();
        if (writesChanged_) {
            lock.unlock();
            writesChanged_();
            lock.lock();
        }
    }
}

} // namespace Orvane
