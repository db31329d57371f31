// The updater object: checks only with a feed, automatic checks on start, results on the main thread.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using OrvaneTesting::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<const BuildKit::EngineHTTPTransport> trusting(const LoopbackHttpServer& server) {
    BuildKit::CurlEngineHTTPTransport::Limits limits;
    limits.caFile = server.caFile();
    limits.retries = 0;
    return std::make_shared<BuildKit::CurlEngineHTTPTransport>(limits);
}

} // namespace

TEST(UpdaterSoftware, ChecksOnlyWithAFeedAndReportsOnTheMainThread) {
    OrvaneTesting::TempDir dir;
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::https);
    server.addFile("/feed.json", R"({"version":"2.0.1","detailsURL":"https://example.org/2.0.1"})");
    UserDefaults defaults(dir / "settings.json");
    SoftwareUpdater updater(defaults, trusting(server), "2.0.0");

    EXPECT_FALSE(updater.canCheckForUpdates());
    updater.checkForUpdates();
    EXPECT_EQ(updater.updateStatus().kind, UpdateStatus::Kind::disabled);

    QSignalSpy canCheck(&updater, &SoftwareUpdater::canCheckForUpdatesChanged);
    defaults.setString(SoftwareUpdater::feedURLKey, QString::fromStdString(server.url("/feed.json")));
    // The settings tell of writes through the event loop.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return updater.canCheckForUpdates(); }));
    EXPECT_EQ(canCheck.count(), 1);

    updater.start(); // automatic checks are off
    // clock-ok: a while for a check that must NOT start; a slow machine only misses it
    OrvaneTesting::spinFor(100ms);
    EXPECT_EQ(server.requestCount("/feed.json"), 0);

    updater.setAutomaticallyChecks(true);
    EXPECT_TRUE(defaults.boolForKey(SoftwareUpdater::automaticallyChecksKey));
    updater.start();
    EXPECT_FALSE(updater.canCheckForUpdates()); // while the check runs
    ASSERT_TRUE(OrvaneTesting::spinUntil(
        [&] { return updater.updateStatus().kind == UpdateStatus::Kind::updateAvailable; }));
    EXPECT_EQ(updater.updateStatus().detailsURL, "https://example.org/2.0.1");
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_EQ(server.requestCount("/feed.json"), 1);

    defaults.removeObject(SoftwareUpdater::feedURLKey);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !updater.canCheckForUpdates(); }));
}
