#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "buildkit/model/AppVersion.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "buildkit/packages/EngineHTTPTransport.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace BuildKit;
using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;

namespace {

using Reply = LoopbackHttpServer::Reply;

// A route that stalls is ended by a short time limit, which is what it shows; every other transfer
// has the hang limit, so a loaded machine (thirty transfers run at once here) never makes one that
// should arrive fail. The peer runs with the same numbers.
constexpr int stallSeconds = 5;

int maxSecondsFor(bool stalls) {
    return stalls ? stallSeconds
                  : int(std::chrono::ceil<std::chrono::seconds>(OrvaneTesting::hangLimit()).count());
}

CurlEngineHTTPTransport::Limits testLimits(bool stalls = false) {
    CurlEngineHTTPTransport::Limits limits;
    limits.connectTimeout = OrvaneTesting::hangLimit();
    limits.maxTime = std::chrono::seconds(maxSecondsFor(stalls));
    return limits;
}

CurlEngineHTTPTransport testTransport(bool stalls = false,
                                      std::optional<std::filesystem::path> caFile = std::nullopt) {
    CurlEngineHTTPTransport::Limits limits = testLimits(stalls);
    limits.caFile = std::move(caFile);
    return CurlEngineHTTPTransport(limits);
}

std::string readTransportText(const std::filesystem::path& p) {
    const auto bytes = OrvaneTesting::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

std::string sha256OfText(const std::string& s) {
    return OrvaneTesting::sha256Hex(DiskKit::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

const std::string payload = [] {
    std::string s;
    for (int i = 0; i < 5000; ++i)
        s += "line " + std::to_string(i) + "\n";
    return s;
}();

struct RouteCase {
    std::string path;
    bool arrives;
    bool stalls = false; // ended only by the time limit
};

// Every hostile route of the server, with the answer `curl -fL --retry 2` gives for it.
const std::vector<RouteCase> routeCases = {
    {"/files/payload", true},
    {"/empty", false},
    {"/chain/3/files/payload", true},
    {"/loop", false},
    {"/to-file", false},
    {"/truncated", false},
    {"/stall", false, true},
    {"/slow?pieces=6&ms=150", true},
    {"/status/404", false},
    {"/status/500", false},
    {"/rate-limited", false},
    {"/flaky-twice/", true},
    {"/flaky-thrice/", false},
    {"/not a url", false},
    {"closed port", false},
};

int closedPort() {
    LoopbackHttpServer gone;
    return gone.port();
}

void addFlakyRoutes(LoopbackHttpServer& server, const std::string& who) {
    server.addReplies("/flaky-twice/" + who,
                      {Reply{503, "busy", {}}, Reply{502, "busy", {}}, Reply{200, payload, {}}});
    server.addReplies("/flaky-thrice/" + who, {Reply{503, "busy", {}}, Reply{504, "busy", {}},
                                               Reply{500, "busy", {}}, Reply{200, payload, {}}});
}

std::string routeURL(const LoopbackHttpServer& server, const RouteCase& c, const std::string& who) {
    if (c.path == "/not a url")
        return "http://[::1";
    if (c.path == "closed port") {
        static const int port = closedPort();
        return "http://127.0.0.1:" + std::to_string(port) + "/files/payload";
    }
    return server.url(c.path.back() == '/' ? c.path + who : c.path);
}

} // namespace

TEST(HttpTransport, RetriesTransientFailuresTwiceAndNothingElse) {
    LoopbackHttpServer server;
    TempDir dir;
    auto transport = testTransport();
    EXPECT_FALSE(transport.download(server.url("/status/503"), dir / "a"));
    EXPECT_EQ(server.requestCount("/status/503"), 3);
    EXPECT_FALSE(transport.download(server.url("/too-many"), dir / "b"));
    EXPECT_EQ(server.requestCount("/too-many"), 3);
    EXPECT_FALSE(transport.download(server.url("/status/404"), dir / "c"));
    EXPECT_EQ(server.requestCount("/status/404"), 1);
    EXPECT_FALSE(transport.download(server.url("/truncated"), dir / "d"));
    EXPECT_EQ(server.requestCount("/truncated"), 1);
}

TEST(HttpTransport, RetryStartsFromAnEmptyFileAndHashesWhatItWrote) {
    LoopbackHttpServer server;
    // The first answer stalls after part of the body, which has reached the file once the client
    // holds all of it; that attempt then counts as timed out, and the retry must not append to it.
    // No clock decides: every attempt has the hang limit.
    constexpr int64_t sentBeforeStall = 3000;
    server.addReplies("/partial-then-whole",
                      {Reply{200, payload, {}, size_t(sentBeforeStall)}, Reply{200, payload, {}}});
    auto limits = testLimits();
    std::atomic<bool> firstEnded{false};
    limits.stalled = [&](int64_t bodyBytes) {
        return bodyBytes >= sentBeforeStall && !firstEnded.exchange(true);
    };
    TempDir dir;
    const auto receipt =
        CurlEngineHTTPTransport(limits).downloadHashed(server.url("/partial-then-whole"), dir / "f");
    ASSERT_TRUE(receipt);
    EXPECT_EQ(readTransportText(dir / "f"), payload);
    EXPECT_EQ(receipt->sha256, sha256OfText(payload));
    EXPECT_EQ(receipt->size, int64_t(payload.size()));
    EXPECT_EQ(server.requestCount("/partial-then-whole"), 2);
}

TEST(HttpTransport, SendsUserAgentAndNeedsWritableDestination) {
    LoopbackHttpServer server;
    server.addFile("/files/payload", payload);
    TempDir dir;
    auto transport = testTransport();
    EXPECT_FALSE(transport.download(server.url("/files/payload"), dir / "missing-folder" / "f"));
    ASSERT_TRUE(transport.download(server.url("/files/payload"), dir / "f"));
    EXPECT_EQ(server.lastHeader("/files/payload", "User-Agent"), "Orvane/" + appVersion());
}

// This computer's disk failing the destination's open or a write throws, naming the file, from each
// way of downloading: told as a failed download, a broken disk would send the user to check their
// network, and the build would go on without the file. Every call is failed in turn.
TEST(HttpTransport, ADiskThatFailsTheDestinationIsNoFailedDownload) {
    LoopbackHttpServer server;
    server.addFile("/files/payload", payload);
    TempDir dir;
    URLSessionOptions options;
    options.idleTimeout = std::chrono::seconds(maxSecondsFor(false));
    const std::vector<std::pair<std::string, std::function<bool(const std::filesystem::path&)>>> ways{
        {"curl, hashed",
         [&](const std::filesystem::path& f) {
             return testTransport().downloadHashed(server.url("/files/payload"), f).has_value();
         }},
        {"curl, one attempt",
         [&](const std::filesystem::path& f) {
             return testTransport().fetch(server.url("/files/payload"), f) == CURLE_OK;
         }},
        {"session",
         [&](const std::filesystem::path& f) {
             return urlSessionDownload(server.url("/files/payload"), f, options).has_value();
         }},
    };
    for (const auto& [way, download] : ways) {
        int failedRuns = 0;
        OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
            const auto file = dir / (way + "-" + std::to_string(n));
            bool arrived = false;
            arm();
            if (OrvaneTesting::threwForTheFault([&] { arrived = download(file); })) {
                ++failedRuns;
                return;
            }
            EXPECT_TRUE(arrived) << way << ", call " << n << " failed and was told as a failed download";
            if (arrived)
                EXPECT_EQ(readTransportText(file), payload) << way << ", call " << n;
        });
        EXPECT_GT(failedRuns, 0) << way;
    }
}

TEST(HttpTransport, UnavailableTransportTouchesNothing) {
    LoopbackHttpServer server;
    server.addFile("/files/payload", payload);
    TempDir dir;
    EXPECT_FALSE(UnavailableEngineHTTPTransport().download(server.url("/files/payload"), dir / "f"));
    EXPECT_EQ(server.requestCount("/files/payload"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "f"));
}

TEST(HttpTransport, StopTokenEndsAStalledTransfer) {
    LoopbackHttpServer server;
    TempDir dir;
    CurlEngineHTTPTransport::Limits limits;
    limits.maxTime = OrvaneTesting::hangLimit(std::chrono::minutes(2)); // beyond the test's hang guard
    CurlEngineHTTPTransport transport(limits);
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] {
        return transport.download(server.url("/stall"), dir / "f", stop.get_token());
    });
    for (const OrvaneTesting::HangDeadline guard; server.requestCount("/stall") == 0;) {
        ASSERT_FALSE(guard.expired()) << "the transfer never reached the server";
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.request_stop();
    // A guard against a hang, below the transfer's own cap.
    ASSERT_EQ(result.wait_for(OrvaneTesting::hangLimit()), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

// The test switch: transfers to this machine work, in every spelling of it; an address anywhere
// else, or a redirect there, fails at once without a name look-up or a connection attempt. The
// server on 127.0.0.2 answers over this machine's loopback interface, yet the switch counts it as
// another machine: a connection that went there anyway would reach it and be counted. A name
// look-up would end in another error than the refused connection, and a connection to the
// documentation address would end in a time-out.
TEST(HttpTransport, LoopbackOnlySwitchKeepsEveryConnectionOnThisMachine) {
    LoopbackHttpServer server;
    LoopbackHttpServer elsewhere(LoopbackHttpServer::Scheme::http, "127.0.0.2");
    server.addFile("/files/payload", payload);
    elsewhere.addFile("/files/payload", payload);
    server.addReplies("/away", {Reply(302, "", {{"Location", elsewhere.url("/files/payload")}})});
    server.addReplies("/far-away", {Reply(302, "", {{"Location", "http://192.0.2.1/files/payload"}})});
    const auto get = [](const std::string& url) {
        CurlTransferOptions options;
        options.failOnHttpError = true;
        return curlTransfer(url, options, [](std::span<const uint8_t>, long) { return true; });
    };
    ASSERT_TRUE(get(elsewhere.url("/files/payload")).ok()) << "unconfined, 127.0.0.2 answers";
    OrvaneTesting::ScopedEnvironment confined("ORVANE_LOOPBACK_ONLY", "1");
    EXPECT_TRUE(get(server.url("/files/payload")).ok());
    EXPECT_TRUE(get("http://localhost:" + std::to_string(server.port()) + "/files/payload").ok());
    EXPECT_TRUE(get(server.url("/chain/2/files/payload")).ok());
    for (const std::string& url :
         {elsewhere.url("/files/payload"), std::string("http://192.0.2.1/files/payload"),
          std::string("https://aminet.net/util/arc/lha_68k.lha"), std::string("http://orvane-test.invalid/"),
          server.url("/away"), server.url("/far-away")})
        EXPECT_EQ(get(url).code, CURLE_COULDNT_CONNECT) << url;
    EXPECT_EQ(elsewhere.requestCount("/files/payload"), 1) << "only the unconfined request arrived there";
    EXPECT_EQ(server.requestCount("/away"), 1);
    EXPECT_EQ(server.requestCount("/far-away"), 1);
}

TEST(HttpTransport, URLSessionGetWritesOnlyA200Body) {
    LoopbackHttpServer server;
    server.addFile("/files/payload", payload);
    TempDir dir;
    OrvaneTesting::writeText(dir / "f", "earlier");
    URLSessionOptions options;
    // clock-ok: ends the stall below; every answer here that should arrive gets a longer limit
    options.idleTimeout = std::chrono::seconds(1);
    for (const char* path : {"/status/404", "/empty", "/to-file", "/rate-limited"}) {
        EXPECT_FALSE(urlSessionDownload(server.url(path), dir / "f", options)) << path;
        EXPECT_EQ(readTransportText(dir / "f"), "earlier") << path;
    }
    EXPECT_FALSE(urlSessionDownload(server.url("/stall"), dir / "g", options));
    EXPECT_FALSE(std::filesystem::exists(dir / "g"));
    // Slower in total than the idle limit, but never idle. curl's idle timer reads the real clock,
    // so no event can stand in for it: the pieces come 0.45 s apart against a 4 s limit, and only a
    // gap of more than 3.5 s between two of them, far beyond any scheduler delay, could end the
    // transfer. The sleeps alone make the whole answer take longer than the limit.
    URLSessionOptions patient = options;
    patient.idleTimeout = std::chrono::seconds(4); // clock-ok: an idle limit far above the gaps
    EXPECT_TRUE(urlSessionDownload(server.url("/slow?pieces=11&ms=450"), dir / "h", patient));
    URLSessionOptions unhurried = options;
    unhurried.idleTimeout = std::chrono::seconds(maxSecondsFor(false));
    const auto receipt = urlSessionDownload(server.url("/chain/2/files/payload"), dir / "f", unhurried);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(readTransportText(dir / "f"), payload);
    EXPECT_EQ(receipt->sha256, sha256OfText(payload));
}

TEST(HttpTransportPeer, AnswersAsCurlDoesOnEveryRoute) {
    LoopbackHttpServer server;
    server.addFile("/files/payload", payload);
    addFlakyRoutes(server, "ours");
    addFlakyRoutes(server, "curl");
    TempDir dir;

    std::vector<std::future<bool>> ours, peers;
    for (size_t i = 0; i < routeCases.size(); ++i) {
        const auto& c = routeCases[i];
        ours.push_back(std::async(std::launch::async, [&, i] {
            return testTransport(c.stalls).download(routeURL(server, c, "ours"),
                                                    dir / ("ours-" + std::to_string(i)));
        }));
        peers.push_back(std::async(std::launch::async, [&, i] {
            const auto out = (dir / ("curl-" + std::to_string(i))).string();
            const std::string script =
                "curl -sS -fL --connect-timeout " + std::to_string(maxSecondsFor(false)) + " --max-time " +
                std::to_string(maxSecondsFor(c.stalls)) + " --retry 2 --retry-delay 2 -o '" + out + "' '" +
                routeURL(server, c, "curl") + "' && test -s '" + out + "'";
            return OrvaneTesting::runShell(script, {{"curl", "curl"}}, 3 * maxSecondsFor(false)).exitCode ==
                   0;
        }));
    }
    for (size_t i = 0; i < routeCases.size(); ++i) {
        const bool our = ours[i].get(), peer = peers[i].get();
        EXPECT_EQ(peer, routeCases[i].arrives) << "curl on " << routeCases[i].path;
        EXPECT_EQ(our, peer) << routeCases[i].path;
        if (our && peer) {
            EXPECT_EQ(readTransportText(dir / ("ours-" + std::to_string(i))),
                      readTransportText(dir / ("curl-" + std::to_string(i))))
                << routeCases[i].path;
        }
    }
}

TEST(HttpTransportPeer, TlsNeedsTheTestAuthorityLikeCurl) {
    LoopbackHttpServer server(LoopbackHttpServer::Scheme::https);
    server.addFile("/files/payload", payload);
    TempDir dir;
    const auto url = server.url("/files/payload");
    EXPECT_FALSE(testTransport().download(url, dir / "a"));
    EXPECT_TRUE(testTransport(false, server.caFile()).download(url, dir / "b"));
    EXPECT_EQ(readTransportText(dir / "b"), payload);
    EXPECT_NE(OrvaneTesting::runTool({"curl", "-sS", "-fL", "--max-time",
                                      std::to_string(maxSecondsFor(false)), "-o", (dir / "c").string(), url},
                                     "curl", 30)
                  .exitCode,
              0);
    EXPECT_EQ(
        OrvaneTesting::runTool({"curl", "-sS", "-fL", "--max-time", std::to_string(maxSecondsFor(false)),
                                "--cacert", server.caFile().string(), "-o", (dir / "d").string(), url},
                               "curl", 30)
            .exitCode,
        0);
}
