/*
 * Drives the thinning of transfer reports and the measuring of their rate on a clock set by hand,
 * so the intervals are exact and nothing sleeps. What gets through is delivered within the call
 * and collected in a list, which the tests compare with the statuses they expect. The last test
 * covers the handler a copy calls, whose answer says whether to go on.
 */
#include "Orvane/core/cardread/ProgressReport.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

// A report on a clock the test moves, delivering at once so every delivery can be seen.
struct SteppedReport {
    ProgressReport::Clock::time_point now{std::chrono::hours(1)};
    std::vector<TransferStatus> delivered;
    // The callbacks hold this, so the struct must stay where it was built and not be copied or
    // moved.
    std::shared_ptr<ProgressReport> report =
        std::make_shared<ProgressReport>([this](const TransferStatus& s) { delivered.push_back(s); },
                                         [this] { return now; }, [](std::function<void()> job) { job(); });

    void at(std::chrono::milliseconds t, int64_t done, int64_t total) {
        // The time is counted from the start and not from the previous call.
        now = ProgressReport::Clock::time_point(std::chrono::hours(1)) + t;
        report->report(done, total);
    }
};

} // namespace

TEST(CardReadProgress, ThinsReportsAndMeasuresTheRateOverItsWindow) {
    struct Case {
        const char* what;
        std::vector<std::tuple<int, int64_t, int64_t>> reports; // ms, done, total
        std::vector<TransferStatus> expected;
    };
    // In the second case 500 ms is delivered, so 600 ms comes too soon and 1000 ms is next.
    const std::vector<Case> cases{
        {"the first report comes through without a rate", {{0, 10, 100}}, {{10, 100, std::nullopt}}},
        {"reports 0.1 s apart: only those 0.5 s after the last delivery",
         {{0, 0, 1000},
          {100, 1, 1000},
          {200, 2, 1000},
          {400, 4, 1000},
          {500, 5, 1000},
          {600, 6, 1000},
          {1000, 10, 1000}},
         {{0, 1000, std::nullopt}, {5, 1000, std::nullopt}, {10, 1000, std::nullopt}}},
        {"done = total comes through 0.1 s after a delivery",
         {{0, 0, 10}, {100, 10, 10}},
         {{0, 10, std::nullopt}, {10, 10, std::nullopt}}},
        {"a total of 0 is always delivered",
         {{0, 0, 0}, {10, 0, 0}},
         {{0, 0, std::nullopt}, {0, 0, std::nullopt}}},
        {"no rate after 1.9 s",
         {{0, 0, 10000}, {1900, 1900, 10000}},
         {{0, 10000, std::nullopt}, {1900, 10000, std::nullopt}}},
        {"a rate after 2 s",
         {{0, 0, 10000}, {2000, 2000, 10000}},
         {{0, 10000, std::nullopt}, {2000, 10000, 1000.0}}},
    };
    for (const auto& c : cases) {
        // A new report for each case keeps delivery times and samples from carrying over.
        SteppedReport r;
        for (const auto& [ms, done, total] : c.reports)
            r.at(std::chrono::milliseconds(ms), done, total);
        EXPECT_EQ(r.delivered, c.expected) << c.what;
    }
}

TEST(CardReadProgress, RateAfterTwentySecondsUsesTheSampleFifteenSecondsOld) {
    SteppedReport r;
    // 1000 bytes a second for 10 s, then 3000 bytes a second: the window's start moves on.
    int64_t done = 0;
    for (int s = 0; s <= 20; ++s) {
        r.at(std::chrono::seconds(s), done, 1'000'000);
        done += s < 10 ? 1000 : 3000;
    }
    ASSERT_TRUE(r.delivered.back().bytesPerSecond);
    // At 20 s the oldest sample kept is the one at 5 s (done 5000); done at 20 s is 40000.
    EXPECT_DOUBLE_EQ(*r.delivered.back().bytesPerSecond, (40000.0 - 5000.0) / 15.0);
}

TEST(CardReadProgress, HandlerAnswersStopOnceCancelledAndKeepsReporting) {
    SteppedReport r;
    auto cancel = std::make_shared<CardReadCancel>();
    cancel->cancel();
    const auto handler = r.report->progressHandler(cancel);
    // The report is still delivered although the answer is to stop.
    EXPECT_FALSE(handler(0, 100)); // cancelled before the copy: the first call says stop
    EXPECT_EQ(r.delivered.size(), 1u);

    auto fresh = std::make_shared<CardReadCancel>();
    const auto goOn = r.report->progressHandler(fresh);
    EXPECT_TRUE(goOn(100, 100));
    fresh->cancel();
    // The token is asked again at this call, and a finished count does not override the cancel.
    EXPECT_FALSE(goOn(100, 100));
    EXPECT_TRUE(fresh->isCancelled());
}
