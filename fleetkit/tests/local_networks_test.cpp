#include <gtest/gtest.h>

#include "fleetkit/fleet/LocalNetworks.hpp"
#include "testing/ScopedEnvironment.hpp"

using namespace FleetKit;

// "Scan for Amigas" sweeps the machine's own networks, loopback never; a run confined to this
// machine sweeps 127.0.0.1 to 127.0.0.254 and nothing else.
TEST(FleetLocalNetworks, TheLoopbackSwitchKeepsTheSweepOnThisMachine) {
    {
        OrvaneTesting::ScopedEnvironment open("ORVANE_LOOPBACK_ONLY", std::nullopt);
        for (const uint32_t network : localIPv4Networks())
            EXPECT_NE(network >> 24, 127u) << "loopback is no network to sweep";
    }
    OrvaneTesting::ScopedEnvironment confined("ORVANE_LOOPBACK_ONLY", "1");
    EXPECT_EQ(localIPv4Networks(), (std::vector<uint32_t>{0x7F000000u}));
    const auto candidates = sweepCandidates(localIPv4Networks());
    ASSERT_EQ(candidates.size(), 254u);
    EXPECT_EQ(candidates.front(), "127.0.0.1");
    EXPECT_EQ(candidates.back(), "127.0.0.254");
}
