#pragma once

#include <mutex>

namespace Orvane {

// The stop flag of one card read: the window sets it, the copy loop reads it after every chunk.
// Once set it stays set; every read makes a fresh one.
class CardReadCancel {
public:
    void cancel() {
        std::lock_guard lock(mutex_);
        flag_ = true;
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return flag_;
    }

private:
    mutable std::mutex mutex_;
    bool flag_ = false;
};

} // namespace Orvane
