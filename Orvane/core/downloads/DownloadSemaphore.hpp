#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace OrvaneCore {

// Counts download slots and hands them to waiting callers strictly in the order they asked
// (std::counting_semaphore promises no order, so a package could starve behind later ones).
class DownloadSemaphore {
public:
    explicit DownloadSemaphore(int slotCount = 4) : available_(slotCount) {}
    DownloadSemaphore(const DownloadSemaphore&) = delete;
    DownloadSemaphore& operator=(const DownloadSemaphore&) = delete;

    // Returns once the caller holds a slot.
    void acquire();
    // Gives one slot back: to the longest waiting caller when there is one.
    void release();

    int available() const;
    size_t waiting() const;

private:
    struct Waiter {
        bool granted = false;
        std::condition_variable wake;
    };

    mutable std::mutex mutex_;
    int available_;
    std::deque<Waiter*> waiters_;
};

// Holds one slot for a scope.
class DownloadSlot {
public:
    explicit DownloadSlot(DownloadSemaphore& semaphore) : semaphore_(semaphore) { semaphore_.acquire(); }
    ~DownloadSlot() { semaphore_.release(); }
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;

private:
    DownloadSemaphore& semaphore_;
};

} // namespace OrvaneCore
