/*
 * Counts the calls in flight under one mutex and holds arrivals back until two have overlapped.
 */
#include "testing/SideBySideProbe.hpp"

#include <algorithm>

#include "testing/HangLimit.hpp"

namespace OrvaneTesting {

void SideBySideProbe::arrive() {
    std::unique_lock hold(lock_);
    mostAtOnce_ = std::max(mostAtOnce_, ++inFlight_);
    changed_.notify_all();
    // Both conditions latch: after one overlap or one timeout, later calls pass at once, even
    // alone.
    if (!changed_.wait_for(hold, hangLimit(), [&] { return mostAtOnce_ >= 2 || waitedInVain_; }))
        waitedInVain_ = true;
}

void SideBySideProbe::leave() {
    const std::lock_guard hold(lock_);
    --inFlight_;
}

int SideBySideProbe::mostAtOnce() const {
    const std::lock_guard hold(lock_);
    return mostAtOnce_;
}

bool SideBySideProbe::waitedInVain() const {
    const std::lock_guard hold(lock_);
    return waitedInVain_;
}

} // namespace OrvaneTesting
