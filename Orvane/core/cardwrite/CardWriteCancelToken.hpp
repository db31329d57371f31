#pragma once

#include <exception>
#include <mutex>

namespace Orvane {

// A card write stopped at the user's request; the card is partly written.
class CardWriteCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the card write was cancelled"; }
};

// One card write's cancel request, set on the main thread and read by the image writer on its
// thread before every chunk. Once set it stays set.
class CardWriteCancelToken {
public:
    void cancel() {
        const std::lock_guard hold(lock_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        const std::lock_guard hold(lock_);
        return cancelled_;
    }
    void throwIfCancelled() const {
        if (isCancelled())
            throw CardWriteCancelled();
    }

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

} // namespace Orvane
