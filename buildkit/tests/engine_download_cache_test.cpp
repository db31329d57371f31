#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/FaultSeam.hpp"
#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/StandInArchives.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

extern char** environ;

using namespace BuildKit;
using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;
using Source = CachedEngineAssetResult::Source;
using Requirement = EngineAssetRequirement;
using Transport = EngineDownloadTransport;

namespace {

const BuildDownloadPolicy online{true, false};
const BuildDownloadPolicy offline{true, true};
const BuildDownloadPolicy cacheOff{false, false};

std::string readText(const std::filesystem::path& p) {
    const auto bytes = OrvaneTesting::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

std::string sha256Of(const std::string& s) {
    return OrvaneTesting::sha256Hex(DiskKit::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

std::vector<std::string> folderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every test gets its own data folder and the server's CA. A transfer that should arrive has the
// hang limit, so a loaded machine never fails one; a test that shows a stall ending lowers the
// limits for that transfer alone (`endStallsAfter`), which can only make a failure come sooner.
class EngineDownloadCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        overrideApplicationSupportDirectory(data.path());
        setLimits(OrvaneTesting::hangLimit());
        server.addFile("/v1/tool.lha", "version one");
        server.addFile("/v2/tool.lha", "version two");
    }
    static void setLimits(std::chrono::milliseconds limit) {
        URLSessionOptions session;
        session.idleTimeout = std::chrono::ceil<std::chrono::seconds>(limit);
        EngineDownloadCache::setURLSessionOptions(session);
        CurlEngineHTTPTransport::Limits limits;
        limits.connectTimeout = limit;
        limits.maxTime = limit;
        limits.retries = 0;
        EngineDownloadCache::setHTTPTransport(std::make_shared<CurlEngineHTTPTransport>(limits));
    }
    static void endStallsAfter(std::chrono::seconds limit) { setLimits(limit); }
    static void restoreLimits() { setLimits(OrvaneTesting::hangLimit()); }
    void TearDown() override {
        EngineDownloadCache::setHTTPTransport(nullptr);
        EngineDownloadCache::setURLSessionOptions({});
        EngineDownloadCache::setEmu68Fetch({});
        overrideApplicationSupportDirectory(std::nullopt);
    }

    std::filesystem::path cacheDir() const { return data.path() / "Orvane" / "EngineDownloadCache"; }

    CachedEngineAssetRequest request(const std::string& key, std::vector<std::string> urls,
                                     Transport transport = Transport::urlSession,
                                     Requirement requirement = Requirement::required) const {
        CachedEngineAssetRequest r;
        r.logicalID = "tool";
        r.cacheKey = key;
        r.candidateURLs = std::move(urls);
        r.transport = transport;
        r.requirement = requirement;
        return r;
    }

    CachedEngineAssetResult fetch(const CachedEngineAssetRequest& r,
                                  const BuildDownloadPolicy& policy = online, std::stop_token stop = {}) {
        return EngineDownloadCache::fetch(
            r, policy, [this](const std::string& line) { log.push_back(line); }, stop);
    }

    EngineDownloadError fetchError(const CachedEngineAssetRequest& r,
                                   const BuildDownloadPolicy& policy = online) {
        try {
            fetch(r, policy);
        } catch (const EngineDownloadError& e) {
            return e;
        }
        ADD_FAILURE() << "no EngineDownloadError for " << r.cacheKey;
        return EngineDownloadError::assetUnavailable("-");
    }

    TempDir data;
    LoopbackHttpServer server;
    std::vector<std::string> log;
};

} // namespace

TEST_F(EngineDownloadCacheTest, DownloadsOnceThenReusesWithoutNetworkOrIndexWrite) {
    auto r = request("tool-1.lha", {server.url("/status/404"), server.url("/v1/tool.lha")});
    r.resolvedVersion = "1";
    const auto first = fetch(r);
    EXPECT_EQ(first.source, Source::downloaded);
    EXPECT_EQ(first.fileURL, cacheDir() / "tool-1.lha");
    EXPECT_EQ(readText(first.fileURL), "version one");
    EXPECT_EQ(folderNames(cacheDir()), (std::vector<std::string>{"BuildCache-index.json", "tool-1.lha"}));

    const auto index = EngineDownloadCache::loadMetadata();
    ASSERT_EQ(index.files.count("tool-1.lha"), 1u);
    const auto& file = index.files.at("tool-1.lha");
    EXPECT_EQ(file.resolvedURL, server.url("/status/404")); // the first candidate, as recorded
    EXPECT_EQ(file.transport, "urlSession");
    EXPECT_EQ(file.sha256, sha256Of("version one"));
    EXPECT_EQ(file.size, 11);
    ASSERT_TRUE(EngineDownloadCache::lastKnownLogical("tool"));
    EXPECT_EQ(EngineDownloadCache::lastKnownLogical("tool")->cacheKey, "tool-1.lha");

    struct stat before {};
    ::stat(EngineDownloadCache::metadataURL().c_str(), &before);
    const auto second = fetch(r);
    struct stat after {};
    ::stat(EngineDownloadCache::metadataURL().c_str(), &after);
    EXPECT_EQ(second.source, Source::cache);
    EXPECT_EQ(server.requestCount("/v1/tool.lha"), 1);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(log, (std::vector<std::string>{"==> cache: reusing tool-1.lha (1)"}));
}

TEST_F(EngineDownloadCacheTest, OfflineUsesOnlyWhatIsCached) {
    std::filesystem::create_directories(cacheDir());
    OrvaneTesting::writeText(cacheDir() / "have.lha", "bytes");
    OrvaneTesting::writeText(cacheDir() / "empty.lha", "");

    EXPECT_EQ(fetch(request("have.lha", {server.url("/v1/tool.lha")}), offline).source, Source::cache);

    const auto miss = fetchError(request("missing.lha", {server.url("/v1/tool.lha")}), offline);
    EXPECT_EQ(miss.kind(), EngineDownloadError::Case::offlineMiss);
    EXPECT_EQ(
        miss.description(),
        "Offline build: required asset 'tool' (missing.lha) is not cached. Build once online to cache it (or "
        "turn off Offline mode in Settings → Packages), or deselect the feature that needs it.");
    // A zero-length file under a key is what an interrupted copy leaves: not a cached file.
    EXPECT_EQ(fetchError(request("empty.lha", {}), offline).kind(), EngineDownloadError::Case::offlineMiss);

    const auto skipped =
        fetchError(request("missing.lha", {}, Transport::urlSession, Requirement::optional), offline);
    EXPECT_EQ(skipped.kind(), EngineDownloadError::Case::assetUnavailable);
    EXPECT_EQ(skipped.description(),
              "Required asset 'tool' could not be downloaded and is not cached. Check your "
              "connection, or deselect the feature that needs it.");
    EXPECT_EQ(log,
              (std::vector<std::string>{"==> cache: offline — using cached have.lha",
                                        "==> cache: offline — missing.lha not cached (optional); skipping"}));
    EXPECT_EQ(server.requestCount("/v1/tool.lha"), 0);
}

TEST_F(EngineDownloadCacheTest, CandidatesAreTriedInOrderAndOnlyAllowedOnesCount) {
    TempDir local;
    OrvaneTesting::writeText(local / "local.lha", "local file");
    ::mkfifo((local / "fifo").c_str(), 0644);
    const std::string localURL = "file://" + (local / "local.lha").string();
    const std::string fifoURL = "file://" + (local / "fifo").string();
    struct Case {
        std::string name;
        std::vector<std::string> urls;
        Transport transport;
        std::optional<std::string> content; // nothing: no candidate delivers
        bool stalls = false;                // a candidate is ended only by the time limit
    };
    const std::vector<Case> cases = {
        {"404 then 200",
         {server.url("/status/404"), server.url("/v2/tool.lha")},
         Transport::urlSession,
         "version two"},
        {"empty then 200",
         {server.url("/empty"), server.url("/v2/tool.lha")},
         Transport::urlSession,
         "version two"},
        {"redirects", {server.url("/chain/3/v1/tool.lha")}, Transport::urlSession, "version one"},
        {"curl redirects", {server.url("/chain/2/v1/tool.lha")}, Transport::curl, "version one"},
        {"emu68 fetch",
         {server.url("/status/500"), server.url("/v2/tool.lha")},
         Transport::emu68Fetch,
         "version two"},
        {"file with urlSession", {localURL}, Transport::urlSession, "local file"},
        {"file with emu68Fetch", {localURL}, Transport::emu68Fetch, "local file"},
        {"file with curl", {localURL}, Transport::curl, std::nullopt},
        {"fifo", {fifoURL}, Transport::urlSession, std::nullopt},
        {"redirect to file", {server.url("/to-file")}, Transport::urlSession, std::nullopt},
        {"other schemes",
         {"ftp://127.0.0.1/x", "gopher://127.0.0.1/x", "not a url"},
         Transport::urlSession,
         std::nullopt},
        {"no candidates", {}, Transport::curl, std::nullopt},
        {"every failure",
         {server.url("/truncated"), server.url("/loop"), server.url("/stall")},
         Transport::curl,
         std::nullopt,
         true},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (c.stalls)
            endStallsAfter(std::chrono::seconds(2));
        auto r = request("key-" + std::to_string(n++), c.urls, c.transport);
        r.logicalID = "logical-" + c.name; // no earlier file to fall back on
        if (c.content) {
            const auto result = fetch(r, n % 2 ? online : cacheOff);
            EXPECT_EQ(result.source, Source::downloaded) << c.name;
            EXPECT_EQ(readText(result.fileURL), *c.content) << c.name;
            if (n % 2 == 0)
                std::filesystem::remove(result.fileURL);
        } else {
            EXPECT_EQ(fetchError(r).kind(), EngineDownloadError::Case::assetUnavailable) << c.name;
            EXPECT_FALSE(std::filesystem::exists(cacheDir() / r.cacheKey)) << c.name;
        }
        if (c.stalls)
            restoreLimits();
    }
    // No temporary file survives, whatever happened.
    for (const auto& name : folderNames(cacheDir()))
        EXPECT_NE(name.rfind(".dl-", 0), 0u) << name;
}

TEST_F(EngineDownloadCacheTest, PinnedDigestsDecideWhatIsUsed) {
    auto r = request("pinned.lha", {server.url("/v1/tool.lha"), server.url("/v2/tool.lha")});
    r.expectedSHA256 = sha256Of("version two");
    r.expectedSize = 11;
    EXPECT_EQ(readText(fetch(r).fileURL), "version two");

    // A cached file that fails the pin is fetched again online, and is a miss offline.
    OrvaneTesting::writeText(cacheDir() / "pinned.lha", "version six");
    EXPECT_EQ(fetchError(r, offline).kind(), EngineDownloadError::Case::offlineMiss);
    EXPECT_EQ(fetch(r).source, Source::downloaded);
    EXPECT_EQ(readText(cacheDir() / "pinned.lha"), "version two");

    // Nothing matches: nothing under the key, and no earlier file of another version stands in.
    auto wrong = request("wrong.lha", {server.url("/v1/tool.lha"), server.url("/v2/tool.lha")});
    wrong.expectedSHA256 = sha256Of("version three");
    EXPECT_EQ(fetchError(wrong).kind(), EngineDownloadError::Case::assetUnavailable);
    EXPECT_FALSE(std::filesystem::exists(cacheDir() / "wrong.lha"));
    auto upper = request("upper.lha", {server.url("/v2/tool.lha")});
    upper.expectedSHA256 = sha256Of("version two");
    std::transform(upper.expectedSHA256->begin(), upper.expectedSHA256->end(), upper.expectedSHA256->begin(),
                   ::toupper);
    EXPECT_EQ(fetchError(upper, cacheOff).kind(), EngineDownloadError::Case::assetUnavailable);
    const auto tempNames = folderNames(std::filesystem::temp_directory_path());
    EXPECT_EQ(std::count_if(tempNames.begin(), tempNames.end(),
                            [](const std::string& n) { return n.find("-upper.lha") != std::string::npos; }),
              0);
}

// Without a pin: a download that fails its own checks is refused, saying why, and never kept; one
// that passes is recorded, and a cached copy serves only while it has the recorded digest.
TEST_F(EngineDownloadCacheTest, AnUnpinnedFileIsCheckedAtItsDownloadAndHeldToItsDigest) {
    const auto archive =
        OrvaneTesting::lhaArchive({{"drv/Devs/Networks/a2065.device", OrvaneTesting::hunkStub("a2065")},
                                   {"drv/ReadMe", OrvaneTesting::bytesOfText("driver\n")}});
    const std::string good(archive.begin(), archive.end());
    auto damaged = good;
    damaged[damaged.size() - 8] ^= 0x20;
    server.addFile("/good.lha", good);
    server.addFile("/damaged.lha", damaged);
    server.addFile("/page.lha", "<html>moved</html>");
    const auto noDriver = OrvaneTesting::lhaArchive({{"drv/ReadMe", OrvaneTesting::bytesOfText("driver\n")}});
    server.addFile("/nodriver.lha", std::string(noDriver.begin(), noDriver.end()));
    const auto checked = [&](const std::string& path) {
        auto r = request("drv.lha", {server.url(path)});
        r.unpinned = CachedEngineAssetRequest::Unpinned{"a2065.device"};
        return r;
    };
    for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
             {"/damaged.lha", "CRC error in drv/ReadMe"},
             {"/nodriver.lha", "it holds no Amiga executable named a2065.device"},
             {"/page.lha", "it is no LHA archive, so it cannot hold a2065.device"}}) {
        log.clear();
        EXPECT_EQ(fetchError(checked(path)).kind(), EngineDownloadError::Case::assetUnavailable) << path;
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "==> cache: the download of drv.lha from " + server.url(path) +
                                 " was refused: " + why),
                  1)
            << path << ": " << testing::PrintToString(log);
        EXPECT_FALSE(std::filesystem::exists(cacheDir() / "drv.lha")) << path;
    }
    // A damaged archive (the file is no archive to take apart) counts without the cache too.
    EXPECT_EQ(fetchError(checked("/damaged.lha"), cacheOff).kind(),
              EngineDownloadError::Case::assetUnavailable);

    log.clear();
    EXPECT_EQ(fetch(checked("/good.lha")).source, Source::downloaded);
    EXPECT_EQ(readText(cacheDir() / "drv.lha.sha256"), sha256Of(good) + "\n");
    EXPECT_EQ(log.back(), "==> drv.lha: SHA-256 " + sha256Of(good) +
                              " (no pinned digest; recorded to check the cached copy)");
    EXPECT_EQ(fetch(checked("/good.lha"), offline).source, Source::cache);
    EXPECT_TRUE(EngineDownloadCache::cachedFile(checked("/good.lha")));
    // Changed since it was checked: not handed out offline, fetched again online.
    OrvaneTesting::writeText(cacheDir() / "drv.lha", damaged);
    EXPECT_FALSE(EngineDownloadCache::cachedFile(checked("/good.lha")));
    EXPECT_EQ(fetchError(checked("/good.lha"), offline).kind(), EngineDownloadError::Case::offlineMiss);
    EXPECT_EQ(fetch(checked("/good.lha")).source, Source::downloaded);
    EXPECT_EQ(readText(cacheDir() / "drv.lha"), good);
    // A copy nobody checked (no record) is no copy to use either.
    std::filesystem::remove(cacheDir() / "drv.lha.sha256");
    EXPECT_EQ(fetchError(checked("/good.lha"), offline).kind(), EngineDownloadError::Case::offlineMiss);
    // A pin, once set, decides instead.
    auto pinned = checked("/good.lha");
    pinned.expectedSHA256 = sha256Of(good);
    EXPECT_EQ(fetch(pinned, offline).source, Source::cache);
}

TEST_F(EngineDownloadCacheTest, FailedDownloadFallsBackToTheLastIntactFile) {
    auto v1 = request("tool-1.lha", {server.url("/v1/tool.lha")});
    v1.resolvedVersion = "1";
    fetch(v1);
    auto v2 = request("tool-2.lha", {server.url("/status/404")});
    v2.resolvedVersion = "2";
    const auto result = fetch(v2);
    EXPECT_EQ(result.source, Source::staleCacheFallback);
    EXPECT_EQ(result.fileURL, cacheDir() / "tool-1.lha");
    EXPECT_EQ(log.back(), "==> cache: tool-2.lha unavailable — falling back to cached tool-1.lha (1)");

    // Changed since it was recorded (same size): not handed out.
    OrvaneTesting::writeText(cacheDir() / "tool-1.lha", "version 0ne");
    EXPECT_EQ(fetchError(v2).kind(), EngineDownloadError::Case::assetUnavailable);
    std::filesystem::remove(cacheDir() / "tool-1.lha");
    EXPECT_EQ(fetchError(v2).kind(), EngineDownloadError::Case::assetUnavailable);
}

TEST_F(EngineDownloadCacheTest, UnsafeCacheKeysAreRefusedBeforeAnythingIsTouched) {
    const std::vector<std::string> keys = {"",
                                           "../x",
                                           "a/b",
                                           "a\\b",
                                           ".hidden",
                                           "..",
                                           std::string("a\0b", 3),
                                           "x\ny",
                                           "\x7f",
                                           std::string(256, 'k'),
                                           "BuildCache-index.json"};
    for (const auto& key : keys) {
        for (const auto& policy : {online, offline, cacheOff}) {
            const auto e = fetchError(request(key, {server.url("/v1/tool.lha")}), policy);
            EXPECT_EQ(e.kind(), EngineDownloadError::Case::assetUnavailable) << key;
        }
    }
    EXPECT_EQ(server.requestCount("/v1/tool.lha"), 0);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "x"));
    EXPECT_TRUE(EngineDownloadCache::isSafeCacheKey(std::string(255, 'k')));
    EXPECT_TRUE(EngineDownloadCache::isSafeCacheKey("Emu68-pistorm v1.1 ünï.tar.gz"));
}

TEST_F(EngineDownloadCacheTest, CacheOffDownloadsIntoTheTemporaryFolderOnly) {
    auto r = request("tool-1.lha", {server.url("/v1/tool.lha")});
    const auto result = fetch(r, cacheOff);
    EXPECT_EQ(result.source, Source::downloaded);
    EXPECT_EQ(result.fileURL.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(result.fileURL.filename().string().rfind("engine-dl-", 0), 0u);
    EXPECT_EQ(readText(result.fileURL), "version one");
    std::filesystem::remove(result.fileURL);
    EXPECT_FALSE(std::filesystem::exists(cacheDir() / "tool-1.lha"));
    EXPECT_FALSE(std::filesystem::exists(cacheDir() / "BuildCache-index.json"));
}

// Offline with the cache off: nothing can be had, and nothing is asked of the network, neither a
// download nor a release look-up.
TEST_F(EngineDownloadCacheTest, OfflineWithTheCacheOffMakesNoRequest) {
    const BuildDownloadPolicy offlineNoCache{false, true};
    std::filesystem::create_directories(cacheDir());
    OrvaneTesting::writeText(cacheDir() / "tool-1.lha", "cached");
    EXPECT_EQ(fetchError(request("tool-1.lha", {server.url("/v1/tool.lha")}), offlineNoCache).kind(),
              EngineDownloadError::Case::offlineMiss);
    EXPECT_EQ(fetchError(
                  request("tool-1.lha", {server.url("/v1/tool.lha")}, Transport::curl, Requirement::optional),
                  offlineNoCache)
                  .kind(),
              EngineDownloadError::Case::assetUnavailable);
    int resolves = 0;
    const EngineDownloadCache::Resolve resolve = [&] {
        ++resolves;
        return std::optional(
            EngineDownloadCache::ResolvedAsset{"1", "tool-1.lha", {server.url("/v1/tool.lha")}});
    };
    EXPECT_THROW(EngineDownloadCache::fetchVersioned(
                     "tool", Transport::urlSession, Requirement::required, offlineNoCache,
                     [](const std::string&) {}, resolve),
                 EngineDownloadError);
    EXPECT_EQ(resolves, 0);
    EXPECT_EQ(server.requestCount("/v1/tool.lha"), 0);
}

TEST_F(EngineDownloadCacheTest, CancellingEndsTheTransferAndLeavesNoTemporaryFile) {
    CurlEngineHTTPTransport::Limits limits;
    limits.maxTime = OrvaneTesting::hangLimit(std::chrono::minutes(2)); // beyond the test's hang guard
    EngineDownloadCache::setHTTPTransport(std::make_shared<CurlEngineHTTPTransport>(limits));
    std::stop_source stop;
    auto r = request("stalled.lha", {server.url("/stall")}, Transport::curl);
    auto running = std::async(std::launch::async, [&] { return fetch(r, online, stop.get_token()); });
    for (const OrvaneTesting::HangDeadline guard; server.requestCount("/stall") == 0;) {
        ASSERT_FALSE(guard.expired()) << "the fetch never reached the server";
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.request_stop();
    ASSERT_EQ(running.wait_for(OrvaneTesting::hangLimit()), std::future_status::ready);
    try {
        running.get();
        ADD_FAILURE() << "a cancelled fetch returned";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::operation_canceled);
    }
    EXPECT_TRUE(folderNames(cacheDir()).empty());
}

TEST_F(EngineDownloadCacheTest, VersionedFetch) {
    int resolves = 0;
    const EngineDownloadCache::Resolve nothing = [&] {
        ++resolves;
        return std::optional<EngineDownloadCache::ResolvedAsset>();
    };
    const auto versioned = [&](const BuildDownloadPolicy& policy, Requirement requirement,
                               const EngineDownloadCache::Resolve& resolve) {
        return EngineDownloadCache::fetchVersioned(
            "tool", Transport::curl, requirement, policy,
            [this](const std::string& line) { log.push_back(line); }, resolve);
    };
    const auto errorOf = [&](const BuildDownloadPolicy& policy, Requirement requirement) {
        try {
            versioned(policy, requirement, nothing);
        } catch (const EngineDownloadError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return EngineDownloadError::assetUnavailable("-");
    };

    // Nothing cached yet.
    EXPECT_EQ(errorOf(online, Requirement::optional).kind(), EngineDownloadError::Case::assetUnavailable);
    const auto miss = errorOf(online, Requirement::required);
    EXPECT_EQ(miss.kind(), EngineDownloadError::Case::offlineMiss);
    EXPECT_EQ(miss.cacheKey(), "?");
    EXPECT_EQ(errorOf(offline, Requirement::required).cacheKey(), "?");
    EXPECT_EQ(resolves, 2); // never while offline

    // A release as the API describes it: its digest pins the download; a file: address is dropped.
    server.addRelease("owner/tool", "v3", {{"tool.lha", "version three", std::nullopt}});
    const auto release = [&](std::optional<std::string> digest) {
        return [&, digest] {
            EngineDownloadCache::ResolvedAsset asset;
            asset.version = "v3";
            asset.cacheKey = "tool-v3.lha";
            asset.urls = {"file:///etc/passwd", server.url("/download/owner/tool/v3/tool.lha")};
            asset.sha256 = digest;
            return std::optional(asset);
        };
    };
    EXPECT_THROW(versioned(online, Requirement::required, release(sha256Of("other"))), EngineDownloadError);
    const auto got = versioned(online, Requirement::required, release(sha256Of("version three")));
    EXPECT_EQ(got.source, Source::downloaded);
    EXPECT_EQ(readText(got.fileURL), "version three");

    log.clear();
    EXPECT_EQ(versioned(offline, Requirement::required, nothing).source, Source::staleCacheFallback);
    EXPECT_EQ(versioned(online, Requirement::required, nothing).fileURL, cacheDir() / "tool-v3.lha");
    EXPECT_EQ(log, (std::vector<std::string>{"==> cache: offline — using cached tool v3",
                                             "==> cache: version resolution failed — using cached tool v3"}));
    EXPECT_EQ(resolves, 3);
    std::filesystem::remove(cacheDir() / "tool-v3.lha");
    EXPECT_EQ(errorOf(offline, Requirement::required).cacheKey(), "tool-v3.lha");
}

TEST_F(EngineDownloadCacheTest, IndexReadsDamagedFilesAsEmptyAndIgnoresHostileKeys) {
    const std::string good = R"("t":{"cacheKey":"t","transport":"curl","fetchedAt":1.5})";
    const std::vector<std::string> damaged = {
        "not json",
        "{}",
        R"({"files":{}})",
        R"({"logical":{}})",
        R"({"files":[],"logical":{}})",
        R"({"files":{)" + good +
            R"(,"u":{"cacheKey":"u","transport":"curl","fetchedAt":"today"}},"logical":{}})",
        R"({"files":{"u":{"cacheKey":"u","fetchedAt":1}},"logical":{}})",
        R"({"files":{},"logical":{"l":{"logicalID":"l","cacheKey":7,"fetchedAt":1}}})",
        R"({"files":{},"logical":{"l":{"logicalID":"l","cacheKey":"k","fetchedAt":1e300}}})",
        // Past what the system clock holds (year 2262): no date the clock can be given.
        R"({"files":{"t":{"cacheKey":"t","transport":"curl","fetchedAt":78891845555}},"logical":{}})",
        R"({"files":{},"logical":{"l":{"logicalID":"l","cacheKey":"k","fetchedAt":-9.5e9}}})",
    };
    for (const auto& text : damaged)
        EXPECT_EQ(EngineDownloadCache::decodeMetadata(text), EngineDownloadCache::Metadata{}) << text;

    const auto index =
        EngineDownloadCache::decodeMetadata(R"({"files":{)" + good +
                                            R"(,"../x":{"cacheKey":"../x","transport":"curl","fetchedAt":1},
                      "a":{"cacheKey":"b","transport":"curl","fetchedAt":1}},
            "logical":{"l":{"logicalID":"l","cacheKey":"BuildCache-index.json","fetchedAt":1},
                       "m":{"logicalID":"m","cacheKey":"../../etc/passwd","fetchedAt":1},
                       "n":{"logicalID":"n","lastKnownVersion":null,"cacheKey":"t","resolvedURL":null,"fetchedAt":2}}})");
    EXPECT_EQ(index.files.size(), 1u);
    ASSERT_EQ(index.logical.size(), 1u);
    EXPECT_FALSE(index.logical.at("n").lastKnownVersion);

    // Written compactly, optional keys left out, slashes escaped.
    EngineDownloadCache::Metadata m;
    m.files["t"] = {"t", std::nullopt, "https://host/a", "curl",
                    // clock-ok: a fixed date, not the time of the run
                    std::chrono::system_clock::time_point(std::chrono::seconds(978307200 + 10)), std::nullopt,
                    std::nullopt};
    EXPECT_EQ(
        EngineDownloadCache::encodeMetadata(m),
        R"({"files":{"t":{"cacheKey":"t","resolvedURL":"https:\/\/host\/a","transport":"curl","fetchedAt":10.0}},"logical":{}})");
    EXPECT_EQ(EngineDownloadCache::decodeMetadata(EngineDownloadCache::encodeMetadata(m)), m);
}

TEST_F(EngineDownloadCacheTest, SizeCountAndClear) {
    EXPECT_EQ(EngineDownloadCache::fileCount(), 0);
    fetch(request("tool-1.lha", {server.url("/v1/tool.lha")}));
    EXPECT_EQ(EngineDownloadCache::fileCount(), 1);
    EXPECT_EQ(EngineDownloadCache::sizeBytes(), 11);
    OrvaneTesting::writeText(cacheDir() / ".dl-leftover", "abc");
    EXPECT_EQ(EngineDownloadCache::fileCount(), 2);
    EXPECT_EQ(EngineDownloadCache::sizeBytes(), 14);
    EngineDownloadCache::clear();
    EXPECT_TRUE(std::filesystem::is_directory(cacheDir()));
    EXPECT_TRUE(folderNames(cacheDir()).empty());
    EXPECT_FALSE(EngineDownloadCache::lastKnownLogical("tool"));
}

namespace {

// Child processes run this test binary again with only the child test below, so nothing of the
// parent's threads (the server's among them) is copied into them.
pid_t spawnChild(const std::filesystem::path& data, const std::string& url, const std::string& ids,
                 const std::string& sha256) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("ORVANE_CACHE_CHILD_DATA=" + data.string());
    env.push_back("ORVANE_CACHE_CHILD_URL=" + url);
    env.push_back("ORVANE_CACHE_CHILD_IDS=" + ids);
    env.push_back("ORVANE_CACHE_CHILD_SHA256=" + sha256);
    std::vector<std::string> args = {"buildkit_tests",
                                     "--gtest_filter=EngineDownloadCacheChild.DISABLED_Fetch",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

int waitChild(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// False only at the hang limit.
bool waitUntil(const std::function<bool()>& done) {
    for (const OrvaneTesting::HangDeadline guard; !done();) {
        if (guard.expired())
            return false;
        // clock-ok: a poll; the loop ends on the event
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ','))
        parts.push_back(part);
    return parts;
}

} // namespace

// Started by the tests below in a process of its own: fetches "shared.bin" and "<id>.bin" for each
// id on a thread each (curl transport, long limits), and checks what it got.
TEST(EngineDownloadCacheChild, DISABLED_Fetch) {
    const char* data = std::getenv("ORVANE_CACHE_CHILD_DATA");
    const char* url = std::getenv("ORVANE_CACHE_CHILD_URL");
    const char* ids = std::getenv("ORVANE_CACHE_CHILD_IDS");
    const char* sha = std::getenv("ORVANE_CACHE_CHILD_SHA256");
    ASSERT_TRUE(data && url && ids && sha) << "only run by its parent test";
    overrideApplicationSupportDirectory(std::filesystem::path(data));
    CurlEngineHTTPTransport::Limits limits;
    limits.maxTime = OrvaneTesting::hangLimit(std::chrono::minutes(2)); // beyond the test's hang guard
    EngineDownloadCache::setHTTPTransport(std::make_shared<CurlEngineHTTPTransport>(limits));
    const auto fetchKey = [&](const std::string& logicalID, const std::string& key) {
        CachedEngineAssetRequest r;
        r.logicalID = logicalID;
        r.cacheKey = key;
        r.candidateURLs = {url};
        r.transport = Transport::curl;
        const auto result = EngineDownloadCache::fetch(r, online, [](const std::string&) {});
        return sha256Of(readText(result.fileURL)) == sha;
    };
    std::vector<std::future<bool>> threads;
    for (const auto& id : splitCommas(ids))
        threads.push_back(std::async(std::launch::async, [&, id] {
            return fetchKey("shared", "shared.bin") && fetchKey(id, id + ".bin");
        }));
    for (auto& t : threads)
        EXPECT_TRUE(t.get());
}

TEST_F(EngineDownloadCacheTest, ThreadsAndProcessesNeverTearFilesOrTheIndex) {
    const std::string big = [] {
        std::string s;
        for (int i = 0; s.size() < 512 * 1024; ++i)
            s += std::to_string(i) + ",";
        return s;
    }();
    server.addFile("/big.bin", big);
    // Thirty-two downloads at once on a machine that may be busy with other work: the one-second
    // limits the other tests use to see time-outs quickly would fail transfers that are only slow
    // to be scheduled, so this test keeps the product's own limits.
    EngineDownloadCache::setURLSessionOptions({});
    const auto fetchKey = [&](const std::string& logicalID, const std::string& key) {
        auto r = request(key, {server.url("/big.bin")});
        r.logicalID = logicalID;
        const auto result = EngineDownloadCache::fetch(r, online, [](const std::string&) {});
        return readText(result.fileURL) == big;
    };
    // A failed fetch is reported, not thrown, so that the test still waits for its child processes
    // before the server goes away under them.
    const auto worker = [&](const std::string& who) {
        try {
            return fetchKey("shared", "shared.bin") && fetchKey(who, who + ".bin");
        } catch (const std::exception& e) {
            ADD_FAILURE() << who << ": " << e.what();
            return false;
        }
    };

    std::vector<std::string> expected = {"shared"};
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        std::string ids;
        for (int t = 0; t < 4; ++t) {
            const std::string id = "proc" + std::to_string(p) + "-" + std::to_string(t);
            ids += (t ? "," : "") + id;
            expected.push_back(id);
        }
        children.push_back(spawnChild(data.path(), server.url("/big.bin"), ids, sha256Of(big)));
        ASSERT_GT(children.back(), 0);
    }
    std::vector<std::future<bool>> threads;
    for (int t = 0; t < 16; ++t) {
        threads.push_back(std::async(std::launch::async, worker, "thread" + std::to_string(t)));
        expected.push_back("thread" + std::to_string(t));
    }
    for (auto& t : threads)
        EXPECT_TRUE(t.get());
    for (pid_t pid : children)
        EXPECT_EQ(waitChild(pid), 0);
    std::sort(expected.begin(), expected.end());

    for (const auto& name : folderNames(cacheDir())) {
        EXPECT_NE(name.rfind(".", 0), 0u) << "temporary file left: " << name;
        if (name != "BuildCache-index.json") {
            EXPECT_EQ(readText(cacheDir() / name), big) << name;
        }
    }
    const auto python = OrvaneTesting::runTool(
        {"python3", "-c",
         "import json,sys; d=json.load(open(sys.argv[1])); "
         "assert all(f['sha256']==d['files'][k]['sha256'] for k,f in d['files'].items()); "
         "print('\\n'.join(sorted(d['logical'])))",
         EngineDownloadCache::metadataURL().string()},
        "python3");
    ASSERT_EQ(python.exitCode, 0) << python.err;
    std::string joined;
    for (const auto& id : expected)
        joined += id + "\n";
    EXPECT_EQ(python.out, joined);
    EXPECT_EQ(EngineDownloadCache::loadMetadata().files.at("shared.bin").sha256, sha256Of(big));
}

TEST_F(EngineDownloadCacheTest, AKilledFetchLeavesNothingUnderTheKey) {
    const pid_t child = spawnChild(data.path(), server.url("/stall"), "stalled", sha256Of("never"));
    ASSERT_GT(child, 0);
    const bool started = waitUntil([&] { return server.requestCount("/stall") > 0; });
    ::kill(child, SIGKILL);
    const int status = waitChild(child);
    ASSERT_TRUE(started) << "the child never asked for the stalled file";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(std::filesystem::exists(cacheDir() / "shared.bin"));
    EXPECT_FALSE(EngineDownloadCache::lastKnownLogical("shared"));
    // Offline, the partial download is no cached file either.
    auto r = request("shared.bin", {});
    r.logicalID = "shared";
    EXPECT_EQ(fetchError(r, offline).kind(), EngineDownloadError::Case::offlineMiss);
    r.candidateURLs = {server.url("/v1/tool.lha")};
    r.transport = Transport::curl;
    const auto result = fetch(r);
    EXPECT_EQ(result.source, Source::downloaded);
    EXPECT_EQ(readText(result.fileURL), "version one");
}

// What the cache reads of its own folder (a cached copy checked against its pin or its record, the
// index that names an earlier version): a disk that fails any of those reads fails the fetch with
// the disk's error naming the file. Taken for a missing copy, it was told as a download that
// failed, or offline as a file the cache does not hold, and the build went on without the part.
TEST_F(EngineDownloadCacheTest, ACachedFileOrIndexTheDiskFailsToReadIsTheDisksError) {
    auto v1 = request("tool-1.lha", {server.url("/v1/tool.lha")});
    v1.resolvedVersion = "1";
    ASSERT_EQ(fetch(v1).source, Source::downloaded);
    auto pinned = v1;
    pinned.candidateURLs = {};
    pinned.expectedSHA256 = sha256Of("version one");
    // A newer version with no address to get it from: the earlier one the index names serves.
    auto unreachable = request("tool-2.lha", {});
    unreachable.resolvedVersion = "2";
    const EngineDownloadCache::Resolve noVersion = [] { return std::nullopt; };

    const std::vector<std::tuple<std::string, std::function<CachedEngineAssetResult()>, Source>> cases{
        {"offline, the pinned copy", [&] { return fetch(pinned, offline); }, Source::cache},
        {"online, the earlier version", [&] { return fetch(unreachable, online); },
         Source::staleCacheFallback},
        {"offline, the last known version",
         [&] {
             return EngineDownloadCache::fetchVersioned(
                 "tool", Transport::curl, Requirement::required, offline, [](const std::string&) {},
                 noVersion);
         },
         Source::staleCacheFallback},
    };
    for (const auto& [name, attempt, source] : cases) {
        SCOPED_TRACE(name);
        OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
            arm();
            try {
                const auto result = attempt();
                EXPECT_EQ(n, 0u) << "the fetch went on past its failed call";
                EXPECT_EQ(result.source, source);
                EXPECT_EQ(result.fileURL, cacheDir() / "tool-1.lha");
            } catch (const EngineDownloadError& e) {
                ADD_FAILURE() << "call " << n << " failed is told as: " << e.what();
            } catch (const std::exception& e) {
                EXPECT_NE(n, 0u) << e.what();
                EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
                EXPECT_NE(std::string(e.what()).find(cacheDir().string()), std::string::npos) << e.what();
            }
        });
    }
    // A copy that is really gone is still one the cache does not hold.
    std::filesystem::remove(cacheDir() / "tool-1.lha");
    EXPECT_EQ(fetchError(pinned, offline).kind(), EngineDownloadError::Case::offlineMiss);
    EXPECT_EQ(fetchError(unreachable, online).kind(), EngineDownloadError::Case::assetUnavailable);
}

// A download the disk fails to read (a local file a file: address names) or to read back for its
// check: the fetch fails with the disk's error rather than as a download that failed, and leaves
// nothing in the cache folder, whichever call failed. Only the index may stay, when the disk
// failed once it was replaced (flushing its folder): a record of a file that is not there is
// never followed.
TEST_F(EngineDownloadCacheTest, ADownloadTheDiskFailsToReadLeavesNoTemporaryFile) {
    EngineDownloadCache::setEmu68Fetch(
        [](const std::string&, const std::filesystem::path& to, std::stop_token) {
            std::ofstream(to, std::ios::binary) << "version one";
            return true;
        });
    const TempDir local;
    OrvaneTesting::writeText(local / "tool.lha", "version one");
    const std::vector<std::pair<std::string, CachedEngineAssetRequest>> cases{
        {"checked after the fetch",
         request("tool-1.lha", {"https://example.org/tool.lha"}, Transport::emu68Fetch)},
        {"copied from this computer", request("tool-1.lha", {"file://" + (local / "tool.lha").string()})},
    };
    for (const auto& [name, r] : cases) {
        SCOPED_TRACE(name);
        int threw = 0;
        OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
            std::filesystem::remove_all(cacheDir());
            arm();
            try {
                EXPECT_EQ(readText(fetch(r).fileURL), "version one") << "failed call " << n;
            } catch (const EngineDownloadError& e) {
                ADD_FAILURE() << "failed call " << n << " is told as: " << e.what();
            } catch (const std::exception& e) {
                ++threw;
                EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
                auto left = folderNames(cacheDir());
                std::erase(left, std::string(EngineDownloadCache::indexFileName));
                EXPECT_EQ(left, std::vector<std::string>{}) << "failed call " << n;
            }
        });
        EXPECT_GT(threw, 0);
    }
}

// Storing a download: the file flushed and renamed under its key, the folder flushed, the index
// locked, read and replaced. Whichever call the disk fails, the fetch either throws the disk's
// error naming a path in the cache, leaving neither the new file nor a record that vouches for a
// file other than the one there, or it succeeds with the file and its record in place. Before,
// the index write and the folder flush dropped their faults and the fetch reported a download the
// index did not know.
TEST_F(EngineDownloadCacheTest, TheDiskFailingWhileADownloadIsStoredFailsTheFetch) {
    auto v1 = request("tool-1.lha", {server.url("/v1/tool.lha")});
    v1.resolvedVersion = "1";
    auto v2 = request("tool-2.lha", {server.url("/v2/tool.lha")});
    v2.resolvedVersion = "2";
    const std::string index(EngineDownloadCache::indexFileName);
    // Every record whose file is there describes that file.
    const auto noRecordVouchesForAnotherFile = [&] {
        for (const auto& [key, record] : EngineDownloadCache::loadMetadata().files) {
            const auto path = cacheDir() / key;
            if (std::filesystem::exists(path)) {
                EXPECT_EQ(record.sha256, sha256Of(readText(path))) << key;
            }
        }
    };
    int threw = 0;
    OrvaneTesting::failEachCallInTurn([&](uint64_t n, const std::function<void()>& arm) {
        std::filesystem::remove_all(cacheDir());
        ASSERT_EQ(fetch(v1).source, Source::downloaded);
        log.clear();
        arm();
        try {
            const auto result = fetch(v2);
            DiskKit::HostIO::disarmForTest(); // what follows reads the cache as it now is
            EXPECT_EQ(result.source, Source::downloaded);
            EXPECT_EQ(readText(result.fileURL), "version two");
            const auto metadata = EngineDownloadCache::loadMetadata();
            ASSERT_EQ(metadata.files.count("tool-2.lha"), 1u) << "the index lost the download";
            EXPECT_EQ(metadata.files.at("tool-2.lha").sha256, sha256Of("version two"));
            ASSERT_EQ(metadata.logical.count("tool"), 1u);
            EXPECT_EQ(metadata.logical.at("tool").cacheKey, "tool-2.lha");
            EXPECT_EQ(log, std::vector<std::string>{}) << "failed call " << n;
        } catch (const EngineDownloadError& e) {
            ADD_FAILURE() << "failed call " << n << " is told as: " << e.what();
        } catch (const std::exception& e) {
            DiskKit::HostIO::disarmForTest();
            ++threw;
            EXPECT_TRUE(DiskKit::isDiskFault(e)) << e.what();
            EXPECT_NE(std::string(e.what()).find(cacheDir().string()), std::string::npos) << e.what();
            EXPECT_EQ(folderNames(cacheDir()), (std::vector<std::string>{index, "tool-1.lha"}))
                << "failed call " << n;
            noRecordVouchesForAnotherFile();
        }
    });
    EXPECT_GT(threw, 0);
}

// The index refused for a reason other than the disk (here a folder stands in its place): the
// download is still handed out, as it met its pin and a record is only needed to fall back on it,
// and the record left out is said.
TEST_F(EngineDownloadCacheTest, ARecordTheIndexRefusesIsSaidAndTheDownloadServes) {
    std::filesystem::create_directories(cacheDir() / EngineDownloadCache::indexFileName);
    auto v1 = request("tool-1.lha", {server.url("/v1/tool.lha")});
    const auto result = fetch(v1);
    EXPECT_EQ(result.source, Source::downloaded);
    EXPECT_EQ(readText(result.fileURL), "version one");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("==> cache: tool-1.lha is not recorded in the download cache index ("))
        << log[0];
    EXPECT_EQ(folderNames(cacheDir()),
              (std::vector<std::string>{std::string(EngineDownloadCache::indexFileName), "tool-1.lha"}));
}
