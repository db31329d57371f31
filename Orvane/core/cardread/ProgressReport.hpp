#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Orvane/core/cardread/CardReadCancel.hpp"
#include "Orvane/core/cardread/TransferStatus.hpp"

namespace Orvane {

// Turns the after-every-chunk calls of a copy loop into at most two statuses a second, with the
// rate over the last 15 seconds once that window spans 2 seconds, delivered to `sink` on the main
// thread. The first report and every report that reaches the total always come through. The
// reporting thread never waits for the main thread.
class ProgressReport : public std::enable_shared_from_this<ProgressReport> {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const TransferStatus&)>;
    // Hands a job to the main thread; tests may run it at once.
    using Post = std::function<void(std::function<void()>)>;

    static constexpr std::chrono::milliseconds deliveryInterval{500};
    static constexpr std::chrono::seconds rateWindow{15};
    static constexpr std::chrono::seconds rateMinimumSpan{2};

    explicit ProgressReport(Sink sink, std::function<Clock::time_point()> now = Clock::now, Post post = {});

    void report(int64_t done, int64_t total);

    // The callable a copy routine takes: reports, then answers whether to go on. It keeps this
    // report and the cancel flag alive for as long as the copy holds it.
    std::function<bool(int64_t, int64_t)> progressHandler(std::shared_ptr<CardReadCancel> cancel);

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> lastSent_; // none: nothing delivered yet
    std::deque<std::pair<Clock::time_point, int64_t>> samples_;
    Sink sink_;
    std::function<Clock::time_point()> now_;
    Post post_;
};

} // namespace Orvane
