#include "Orvane/core/downloads/DownloadSemaphore.hpp"

namespace OrvaneCore {

void DownloadSemaphore::acquire() {
    std::unique_lock lock(mutex_);
    if (available_ > 0 && waiters_.empty()) {
        --available_;
        return;
    }
    Waiter self;
    waiters_.push_back(&self);
    self.wake.wait(lock, [&self] { return self.granted; });
}

void DownloadSemaphore::release() {
    std::lock_guard lock(mutex_);
    if (waiters_.empty()) {
        ++available_;
        return;
    }
    // The slot passes straight to the oldest waiter, so no newcomer can take it first.
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->wake.notify_one();
}

int DownloadSemaphore::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

size_t DownloadSemaphore::waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

} // namespace OrvaneCore
