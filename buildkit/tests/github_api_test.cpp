/*
 * Runs GitHubAPI against a loopback HTTP server and checks what it sends, what it reuses and what
 * it refuses. The server counts requests per path, and those counts show whether an answer came
 * from the network or from memory. The API reads time from a clock the test moves by hand, so the
 * ten-minute limit is tested without waiting. A failed request yields no value instead of an
 * exception. The last test passes the fetched bodies on to GitHubRelease, which turns them into
 * tags, assets and digests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "buildkit/model/AppVersion.hpp"
#include "buildkit/packages/GitHubAPI.hpp"
#include "buildkit/packages/GitHubRelease.hpp"
#include "testing/HangLimit.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace BuildKit;
using OrvaneTesting::LoopbackHttpServer;

namespace {

// The function it hands out keeps a pointer to this object, so the clock must outlive the API that
// uses it; the tests declare it first for that reason. The counter is atomic because callers on
// other threads may read it.
struct ManualClock {
    std::atomic<int64_t> seconds{0};
    GitHubAPI::Clock clock() {
        // clock-ok: an injected clock the test moves by hand
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds.load())); };
    }
};

// An answer that should arrive has the hang limit; only a test that shows a stall ending passes a
// shorter one, which can only make a failure come sooner.
GitHubAPI::Options optionsFor(const LoopbackHttpServer& server, ManualClock& clock,
                              std::chrono::seconds idleLimit = OrvaneTesting::hangLimitSeconds()) {
    GitHubAPI::Options options;
    options.baseURL = server.baseURL();
    options.now = clock.clock();
    options.idleTimeout = idleLimit;
    // The option is set when the server has a certificate file to offer; otherwise it keeps its
    // default.
    if (std::filesystem::exists(server.caFile()))
        options.caFile = server.caFile();
    return options;
}

std::string text(const std::optional<GitHubAPI::Bytes>& bytes) {
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

TEST(GitHubAPI, ReadsAReleaseWithTheApiHeaders) {
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::https);
    server.addRelease("owner/emu68", "v1.1", {{"Emu68-pistorm.tar.gz", "archive bytes", std::nullopt}});
    ManualClock clock;
    GitHubAPI api(optionsFor(server, clock));
    const auto url = api.latestReleaseURL("owner/emu68");
    EXPECT_EQ(url, server.baseURL() + "/repos/owner/emu68/releases/latest");
    const auto body = api.get(url);
    ASSERT_TRUE(body);
    const auto release = nlohmann::json::parse(text(body));
    EXPECT_EQ(release["tag_name"], "v1.1");
    EXPECT_EQ(release["assets"][0]["name"], "Emu68-pistorm.tar.gz");
    const std::string path = "/repos/owner/emu68/releases/latest";
    EXPECT_EQ(server.lastHeader(path, "Accept"), "application/vnd.github+json");
    EXPECT_EQ(server.lastHeader(path, "User-Agent"), "Orvane/" + appVersion());
    // These options carry no token, so no Authorization header may be sent.
    EXPECT_FALSE(server.lastHeader(path, "Authorization"));
}

TEST(GitHubAPI, ReusesAnAnswerForTenMinutes) {
    LoopbackHttpServer server;
    server.addFile("/release", "R");
    ManualClock clock;
    GitHubAPI api(optionsFor(server, clock));
    EXPECT_EQ(text(api.get(server.url("/release"))), "R");
    // The limit is exclusive: at 599 seconds the answer is reused, at 600 the server is asked
    // again.
    clock.seconds = 599;
    EXPECT_EQ(text(api.get(server.url("/release"))), "R");
    EXPECT_EQ(server.requestCount("/release"), 1);
    clock.seconds = 600;
    EXPECT_EQ(text(api.get(server.url("/release"))), "R");
    EXPECT_EQ(server.requestCount("/release"), 2);
}

TEST(GitHubAPI, ConcurrentCallersShareOneRequest) {
    LoopbackHttpServer server;
    ManualClock clock;
    GitHubAPI api(optionsFor(server, clock));
    // Four pieces with pauses keep the first request under way while the other callers arrive, so
    // they have to join it.
    const auto url = server.url("/slow?pieces=4&ms=200");
    // Sized before the threads start, so no element moves while one of them writes to its own.
    std::vector<std::optional<GitHubAPI::Bytes>> answers(16);
    {
        // Leaving this block joins the threads, so the answers and the request count are complete
        // when they are read below.
        std::vector<std::jthread> callers;
        for (auto& answer : answers)
            callers.emplace_back([&] { answer = api.get(url); });
    }
    EXPECT_EQ(server.requestCount("/slow"), 1);
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, *answers.front());
        EXPECT_EQ(answer->size(), 4u * 4096u);
    }
}

TEST(GitHubAPI, PrefetchThenGetMakeOneRequest) {
    LoopbackHttpServer server;
    ManualClock clock;
    GitHubAPI api(optionsFor(server, clock));
    const auto url = server.url("/slow?pieces=3&ms=100");
    // The get that follows may find the prefetch still running or already finished; in both cases
    // it must not ask again.
    api.prefetch({url});
    EXPECT_TRUE(api.get(url));
    EXPECT_EQ(server.requestCount("/slow"), 1);
}

TEST(GitHubAPI, FailuresAreNotKept) {
    LoopbackHttpServer server;
    ManualClock clock;
    GitHubAPI api(optionsFor(server, clock));
    // Rate-limited, then allowed again: the second call asks at once and gets the answer.
    server.addReplies("/limited", {{403, "{}", {{"X-RateLimit-Remaining", "0"}}}, {200, "ok", {}}});
    // The clock stands still, so the second request cannot be explained by an expired answer.
    EXPECT_FALSE(api.get(server.url("/limited")));
    EXPECT_EQ(text(api.get(server.url("/limited"))), "ok");
    EXPECT_EQ(server.requestCount("/limited"), 2);

    for (const char* path : {"/rate-limited", "/too-many", "/status/404", "/status/500", "/to-file"})
        EXPECT_FALSE(api.get(server.url(path))) << path;
    // The idle limit is fixed when the API is built, so the stalled reply needs an instance of its
    // own with one second.
    EXPECT_FALSE(GitHubAPI(optionsFor(server, clock, std::chrono::seconds(1))).get(server.url("/stall")));
    // The ten-minute reuse applies to answers only.
    EXPECT_FALSE(api.get(server.url("/status/500")));
    // One request comes from the loop above and one from the repeat.
    EXPECT_EQ(server.requestCount("/status/500"), 2);
}

TEST(GitHubAPI, EmptyBodiesBadAddressesAndTheSizeCap) {
    LoopbackHttpServer server;
    ManualClock clock;
    auto options = optionsFor(server, clock);
    // The cap is inclusive: a body of 1000 bytes is accepted and one of 1001 is refused.
    options.maxBodyBytes = 1000;
    GitHubAPI api(options);
    const auto empty = api.get(server.url("/empty"));
    // An empty body is still an answer and must stay distinct from a failure, which has no value.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    server.addFile("/exact", std::string(1000, 'x'));
    server.addFile("/over", std::string(1001, 'x'));
    EXPECT_TRUE(api.get(server.url("/exact")));
    EXPECT_FALSE(api.get(server.url("/over")));

    // The ftp address points at the running server and at a path it serves. The count below
    // staying at 1 shows that it was refused before any request went out.
    for (const std::string& bad : std::vector<std::string>{
             "not a url", "", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/empty",
             "file:///etc/passwd"})
        EXPECT_FALSE(api.get(bad)) << bad;
    EXPECT_EQ(server.requestCount("/empty"), 1);
}

TEST(GitHubAPI, ReleaseDocumentsGiveEachAssetItsPin) {
    LoopbackHttpServer server;
    server.addRelease("owner/tools", "v1", {{"tools.lha", "one", std::nullopt}});
    const std::string upper = "sha256:" + std::string(64, 'A');
    // The third field controls the digest in the release document: nothing makes the server state
    // the real one, an empty string gives none, and other text is passed on as it is.
    server.addRelease(
        "owner/tools", "v2",
        {{"tools.lha", "two", std::nullopt}, {"old.lha", "old", ""}, {"odd.lha", "odd", upper}});
    ManualClock clock;
    GitHubAPI api(optionsFor(server, clock));

    const auto latest = api.get(api.latestReleaseURL("owner/tools"));
    ASSERT_TRUE(latest);
    const auto release = GitHubRelease::decode(*latest);
    ASSERT_TRUE(release);
    // v2 was added last and is therefore the latest; the list further down runs from newest to
    // oldest.
    EXPECT_EQ(release->tagName, "v2");
    const auto* tools = release->asset("tools.lha");
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->downloadURL, server.url("/download/owner/tools/v2/tools.lha"));
    EXPECT_EQ(tools->size, 3);
    EXPECT_EQ(tools->sha256,
              "3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3"); // sha256("two")
    EXPECT_FALSE(release->asset("old.lha")->sha256);
    // The "sha256:" prefix is removed and the hex digits are lowered, so pins can be compared as
    // plain strings.
    EXPECT_EQ(release->asset("odd.lha")->sha256, std::string(64, 'a'));
    EXPECT_FALSE(release->asset("missing.lha"));

    const auto list = GitHubRelease::decodeList(*api.get(api.releasesURL("owner/tools")));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(list->back().tagName, "v1");

    // Covers an object without a tag, an array, text that is not JSON, and an asset that is no
    // object. That one bad asset voids the whole release, and none of these may throw.
    for (const std::string bad :
         {R"({"message":"Not Found"})", "[]", "not json", R"({"tag_name":"v","assets":[1]})"}) {
        const std::vector<uint8_t> bytes(bad.begin(), bad.end());
        EXPECT_FALSE(GitHubRelease::decode(bytes)) << bad;
    }
}
