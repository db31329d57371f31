#include "testing/ScopedEnvironment.hpp"
#include "testing/qt/EventLoop.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(EventLoop, DeliversQueuedResultsFromWorkersAndTimers) {
    QObject receiver;
    bool delivered = false;
    std::jthread worker([&] {
        QMetaObject::invokeMethod(
            &receiver, [&] { delivered = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return delivered; }));

    bool fired = false;
    // clock-ok: a timer that must fire; the wait for it is the hang guard's
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return fired; }));
}

// A wait's limit is a hang guard: never under a minute, whatever a caller asks, and stretched by
// the factor a slow machine's run sets.
TEST(HangLimit, IsAtLeastAMinuteAndFollowsTheMachinesFactor) {
    struct Case {
        const char* scale;
        std::chrono::milliseconds asked;
        std::chrono::milliseconds limit;
    };
    const Case cases[] = {
        {nullptr, 20ms, 60s}, {nullptr, 5min, 5min}, {"3", 2s, 180s},
        {"0.1", 2s, 60s},     {"fast", 2s, 60s},     {"1.5", 120s, 180s},
    };
    for (const Case& c : cases) {
        OrvaneTesting::ScopedEnvironment scale("ORVANE_TEST_TIME_SCALE",
                                               c.scale ? std::optional<std::string>(c.scale) : std::nullopt);
        EXPECT_EQ(OrvaneTesting::hangLimit(c.asked), c.limit) << (c.scale ? c.scale : "(unset)");
    }
}

// Qt's waits take an int of milliseconds: the same limit, capped where a large factor would not fit.
TEST(HangLimit, InMillisecondsForQtIsTheSameLimitCappedAtTheLargestInt) {
    struct Case {
        const char* scale;
        int msecs;
    };
    const Case cases[] = {{nullptr, 60000}, {"2.5", 150000}, {"100000", std::numeric_limits<int>::max()}};
    for (const Case& c : cases) {
        OrvaneTesting::ScopedEnvironment scale("ORVANE_TEST_TIME_SCALE",
                                               c.scale ? std::optional<std::string>(c.scale) : std::nullopt);
        EXPECT_EQ(OrvaneTesting::hangLimitMsecs(), c.msecs) << (c.scale ? c.scale : "(unset)");
    }
}
