/*
 * A cancellable delay, built on a condition variable that nothing notifies.
 */
#include "buildkit/inspect/Cancellation.hpp"

#include <condition_variable>
#include <mutex>

namespace BuildKit {

void sleepUnlessStopped(std::chrono::milliseconds delay, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate stays false, so spurious wakeups cannot end the wait.
    wake.wait_for(lock, stop, delay, [] { return false; });
    if (stop.stop_requested())
        throw CancellationError();
}

} // namespace BuildKit
