#include "testing/qt/EventLoop.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(EventLoop, DeliversQueuedResultsFromWorkersAndTimesOut) {
    QObject receiver;
    bool delivered = false;
    std::jthread worker([&] {
        QMetaObject::invokeMethod(
            &receiver, [&] { delivered = true; }, Qt::QueuedConnection);
    });
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return delivered; }, 5s));

    bool fired = false;
    QTimer::singleShot(50, [&] { fired = true; });
    EXPECT_FALSE(OrvaneTesting::spinUntil([] { return false; }, 20ms));
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return fired; }, 5s));
}
