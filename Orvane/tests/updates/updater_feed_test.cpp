// The update feed: newer, same, broken and absent feeds, over a loopback https server.

#include <gtest/gtest.h>

#include "Orvane/core/updates/UpdateFeedChecker.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "testing/HangLimit.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace Orvane;
using OrvaneTesting::LoopbackHttpServer;
using Kind = UpdateStatus::Kind;

namespace {

// A feed that should arrive has the hang limit; only the stalled feed gets a shorter one, which can
// only make its failure come sooner.
UpdateFeedChecker checkerTrusting(const LoopbackHttpServer& server,
                                  std::chrono::milliseconds limit = OrvaneTesting::hangLimit()) {
    BuildKit::CurlEngineHTTPTransport::Limits limits;
    // The loopback server's certificate is accepted through its own CA file.
    limits.caFile = server.caFile();
    // One attempt per check, so a failing feed is not asked for again and the time limit covers
    // the whole wait.
    limits.retries = 0;
    limits.maxTime = limit;
    return UpdateFeedChecker(std::make_shared<BuildKit::CurlEngineHTTPTransport>(limits));
}

} // namespace

// Checks each feed against the running version 1.9.0. Most bad feeds claim version 2.0, so a
// checker that overlooked their one defect would report an update instead of a failure.
TEST(UpdaterFeed, FeedsAgainstTheRunningVersion) {
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::https);
    LoopbackHttpServer plain(LoopbackHttpServer::Scheme::http);
    // 1.10.0 must beat 1.9.0 by number; compared as text it would sort before it.
    const std::string newer = R"({"version":"1.10.0","detailsURL":"https://example.org/orvane/1.10"})";
    server.addFile("/newer.json", newer);
    // Two parts against the running three: 1.9 has to equal 1.9.0.
    server.addFile("/same.json", R"({"version":"1.9","detailsURL":"https://example.org/x"})");
    server.addFile("/broken.json", "<html>not json</html>");
    server.addFile("/missing.json", R"({"version":"2.0"})");
    server.addFile("/wordy.json", R"({"version":"2.0 beta","detailsURL":"https://example.org/x"})");
    server.addFile("/plain-details.json", R"({"version":"2.0","detailsURL":"http://example.org/x"})");
    // Well-formed JSON whose padding alone is maxFeedBytes long, so the whole body is over the
    // limit and size is its only defect.
    server.addFile("/huge.json", R"({"version":"2.0","detailsURL":"https://example.org/x","pad":")" +
                                     std::string(UpdateFeedChecker::maxFeedBytes, 'x') + "\"}");
    plain.addFile("/newer.json", newer);
    // An https feed that redirects to plain http, where a valid newer feed waits: following it
    // would show up as an available update.
    server.addReplies("/to-plain",
                      {LoopbackHttpServer::Reply(302, "", {{"Location", plain.url("/newer.json")}})});

    const auto checker = checkerTrusting(server);
    struct Case {
        std::optional<std::string> feed;
        Kind kind;
    };
    const std::vector<Case> cases{
        {std::nullopt, Kind::disabled},
        {std::string(), Kind::disabled},
        {server.url("/newer.json"), Kind::updateAvailable},
        {server.url("/same.json"), Kind::upToDate},
        {server.url("/broken.json"), Kind::checkFailed},
        {server.url("/missing.json"), Kind::checkFailed},
        {server.url("/wordy.json"), Kind::checkFailed},
        {server.url("/plain-details.json"), Kind::checkFailed},
        {server.url("/huge.json"), Kind::checkFailed},
        {server.url("/status/404"), Kind::checkFailed},
        {server.url("/to-plain"), Kind::checkFailed},
        {plain.url("/newer.json"), Kind::checkFailed},
    };
    for (const auto& c : cases) {
        const auto status = checker.check(c.feed, "1.9.0");
        EXPECT_EQ(status.kind, c.kind) << c.feed.value_or("(none)") << ": " << status.reason;
        // Holds in both directions: a failed check must give a reason, and any other result must
        // leave it empty.
        EXPECT_EQ(status.kind == Kind::checkFailed, !status.reason.empty()) << status.reason;
    }
    // Neither the redirect nor the direct http address may reach the plain server, so refusing the
    // feed after fetching it would not be enough.
    EXPECT_EQ(plain.requestCount("/newer.json"), 0);
    // The reply never completes in time, so the three-second limit ends the check and must give a
    // failure with a reason.
    const auto stalled =
        checkerTrusting(server, std::chrono::seconds(3)).check(server.url("/stall"), "1.9.0");
    EXPECT_EQ(stalled.kind, Kind::checkFailed);
    EXPECT_FALSE(stalled.reason.empty());

    // The table compares only the kind; this checks that the version and link of the feed reach
    // the caller unchanged.
    const auto offer = checker.check(server.url("/newer.json"), "1.9.0");
    EXPECT_EQ(offer.latestVersion, "1.10.0");
    EXPECT_EQ(offer.detailsURL, "https://example.org/orvane/1.10");
}
