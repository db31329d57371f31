// The fleet windows of the real program on a real X server: each opens, draws and ends cleanly.

#include <gtest/gtest.h>

#include <sstream>

#include "fleetkit/fleet/FleetWindowID.hpp"
#include "testing/fleet/FakeAgent.hpp"
#include "testing/qt/PrivateDesktopSession.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

namespace {

// In a desktop session of its own, as the program runs on a desktop: a session bus, no keyring
// (the smoke program keeps its secrets in memory).
void smoke(const char* scene, const std::string& title, const std::string& shotName) {
    OrvaneTesting::PrivateDesktopSession session(OrvaneTesting::PrivateDesktopSession::Services::busOnly);
    OrvaneTesting::FakeAgent agent(OrvaneTesting::FakeAgent::Options{.tls = false});
    agent.setFacts({{"agent", "rovik 0.12"}, {"cpu", "68030"}, {"kickstart", "40.68"}});
    agent.setShot(OrvaneTesting::FakeAgent::shotRGB24(320, 200, 7));
    const auto shot = OrvaneTesting::screenshotFolder() / (shotName + ".png");
    const auto run = OrvaneTesting::runXvfbSmoke(
        {ORVANE_FLEET_WINDOW_SMOKE, scene, agent.host(), std::to_string(agent.port())}, title, shot);
    OrvaneTesting::expectCleanRun(run, shot);
}

} // namespace

TEST(XvfbSmoke, FleetBoard) {
    ORVANE_IN_FRESH_PROCESS(smoke(FleetKit::FleetWindowID::board, "Varnel", "xvfb-fleet-board"));
}

TEST(XvfbSmoke, FleetDetail) {
    ORVANE_IN_FRESH_PROCESS(
        smoke(FleetKit::FleetWindowID::detail, "A1200 \u2014 127.0.0.1", "xvfb-fleet-detail"));
}

TEST(XvfbSmoke, FleetScreen) {
    ORVANE_IN_FRESH_PROCESS(
        smoke(FleetKit::FleetWindowID::screen, "A1200 \u2014 screen", "xvfb-fleet-screen"));
}

TEST(XvfbSmoke, FleetVnc) {
    ORVANE_IN_FRESH_PROCESS(smoke(FleetKit::FleetWindowID::vnc, "A1200 \u2014 VNC", "xvfb-fleet-vnc"));
}
