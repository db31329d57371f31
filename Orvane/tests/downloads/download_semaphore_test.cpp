/*
 * Checks that a semaphore with four slots hands each released slot to the longest-waiting thread,
 * and that releases without a waiter raise the count.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "Orvane/core/downloads/DownloadSemaphore.hpp"

using OrvaneCore::DownloadSemaphore;

namespace {

TEST(DownloadSemaphore, SixWaitersOnFourSlotsProceedInArrivalOrder) {
    DownloadSemaphore semaphore;
    for (int i = 0; i < 4; ++i)
        semaphore.acquire();
    EXPECT_EQ(semaphore.available(), 0);

    std::mutex m;
    std::condition_variable changed;
    std::vector<int> order;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 6; ++i) {
        waiters.emplace_back([&, i] {
            semaphore.acquire();
            std::lock_guard lock(m);
            order.push_back(i);
            changed.notify_all();
        });
        // The next one starts only once this one is queued, so arrival order is known.
        while (semaphore.waiting() != size_t(i + 1))
            std::this_thread::yield();
    }
    // Waits until the woken thread has recorded itself before the next release; two threads awake
    // at once could append in either order.
    for (int released = 1; released <= 6; ++released) {
        semaphore.release();
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return order.size() == size_t(released); });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(semaphore.available(), 0) << "each release went to a waiter";
    // No thread waits now, so the count climbs from 0 to 10, past the initial four: there is no
    // cap at four.
    for (int i = 0; i < 10; ++i)
        semaphore.release();
    EXPECT_EQ(semaphore.available(), 10);
}

} // namespace
