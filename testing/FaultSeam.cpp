/*
 * Runs work against the host-call fault seam in DiskKit::HostIO and turns what happens into
 * GoogleTest results. A counting pass finds how many calls there are, and each later pass arms the
 * seam for one of them.
 */
#include "testing/FaultSeam.hpp"

#include <gtest/gtest.h>
#include <string>

#include "diskkit/device/HostIO.hpp"

namespace OrvaneTesting {

void failEachCallInTurn(const std::function<void(uint64_t n, const std::function<void()>& arm)>& attempt) {
    struct Disarm {
        ~Disarm() { DiskKit::HostIO::disarmForTest(); }
    } disarm;
    uint64_t calls = 0;
    // With 3 calls counted, n runs 0, 1, 2, 3; the n == 0 half lets the counting pass in while
    // calls is still 0.
    for (uint64_t n = 0; n == 0 || n <= calls; ++n) {
        SCOPED_TRACE("call " + std::to_string(n));
        attempt(n, [n] { DiskKit::HostIO::armForTest(n); });
        if (n == 0)
            calls = DiskKit::HostIO::callsSoFar();
        DiskKit::HostIO::disarmForTest();
    }
    EXPECT_GT(calls, 0u) << "the attempt made no call through the seam";
}

bool threwForTheFault(const std::function<void()>& work) {
    bool threw = false;
    std::string why;
    try {
        work();
    } catch (const std::exception& error) {
        threw = true;
        why = error.what();
    }
    // Asked before the disarm, while the seam is still as work left it.
    const bool faulted = DiskKit::HostIO::injectedKind().has_value();
    DiskKit::HostIO::disarmForTest();
    EXPECT_TRUE(!threw || faulted) << "it failed without a disk fault: " << why;
    return threw;
}

} // namespace OrvaneTesting
