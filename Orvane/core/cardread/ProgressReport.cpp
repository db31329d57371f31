/*
 * Each report adds a timed sample under the lock and leaves early when the last delivery was too
 * recent; otherwise it builds a status and posts it after unlocking.
 */
#include "Orvane/core/cardread/ProgressReport.hpp"

#include "Orvane/core/browser/BackgroundWork.hpp"

namespace Orvane {

ProgressReport::ProgressReport(Sink sink, std::function<Clock::time_point()> now, Post post)
    : sink_(std::move(sink)), now_(std::move(now)), post_(std::move(post)) {
    if (!post_)
        post_ = [](std::function<void()> job) { onMainThread(std::move(job)); };
}

void ProgressReport::report(int64_t done, int64_t total) {
    const auto now = now_();
    std::optional<TransferStatus> update;
    {
        std::lock_guard lock(mutex_);
        samples_.emplace_back(now, done);
        // The sample just added has age zero and stays, so front() below is valid even after a
        // long pause.
        while (!samples_.empty() && now - samples_.front().first > rateWindow)
            samples_.pop_front();
        if (done < total && lastSent_ && now - *lastSent_ < deliveryInterval)
            return;
        lastSent_ = now;
        const auto& [oldestTime, oldestDone] = samples_.front();
        const std::chrono::duration<double> span = now - oldestTime;
        std::optional<double> rate;
        // This also rules out dividing by zero. Samples of 10 MB at 0 s and 40 MB at 3 s give 10
        // MB/s.
        if (span >= rateMinimumSpan)
            rate = static_cast<double>(done - oldestDone) / span.count();
        update = TransferStatus{done, total, rate};
    }
    post_([sink = sink_, status = *update] {
        if (sink)
            sink(status);
    });
}

std::function<bool(int64_t, int64_t)>
ProgressReport::progressHandler(std::shared_ptr<CardReadCancel> cancel) {
    // shared_from_this needs the report to be owned by a shared_ptr already; otherwise it throws
    // bad_weak_ptr.
    return [self = shared_from_this(), cancel = std::move(cancel)](int64_t done, int64_t total) {
        self->report(done, total);
        return !cancel->isCancelled();
    };
}

} // namespace Orvane
