/*
 * Checks, each in a death test's child process, that applyProcessLimits ends work that overruns
 * its CPU time with a message and status 1, and that an allocation past the memory ceiling arrives
 * as std::bad_alloc. The limits are applied inside the child's statement, so the test runner
 * itself keeps running without them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "diskkit/device/ProcessLimits.hpp"

using namespace DiskKit;

TEST(DeviceProcessLimits, RunawayWorkEndsWithAMessageAndStatus1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            applyProcessLimits({0, 1}, "probe");
            std::atomic<uint64_t> spin = 0;
            while (true)
                spin.fetch_add(1, std::memory_order_relaxed);
        },
        ::testing::ExitedWithCode(1), "probe: stopped after 1 s of CPU time");
}

TEST(DeviceProcessLimits, AllocationsPastTheCeilingFailCleanly) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any ceiling";
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any ceiling";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            applyProcessLimits({512ull << 20, 0}, "probe");
            try {
                // 1 GiB is asked for under a 512 MiB ceiling; exit status 2 or 3 would mean the
                // allocation succeeded.
                std::vector<char> huge(1ull << 30);
                std::_Exit(huge.size() > 0 ? 2 : 3);
            } catch (const std::bad_alloc&) {
                std::_Exit(7);
            }
        },
        ::testing::ExitedWithCode(7), "");
}
