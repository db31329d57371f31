// The engine download cache and the release look-ups against the loopback server: a pinned 1 GiB
// download through the curl transport beside `curl -o` on the same route, cache hits, and 100
// concurrent look-ups of one release.

#include <benchmark/benchmark.h>

#include <atomic>
#include <latch>
#include <thread>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"
#include "buildkit/packages/GitHubAPI.hpp"
#include "buildkit/packages/OverlappedSha256.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using namespace BuildKit;
using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t gibibyte = int64_t(1) << 30;

// The cache folder moved into a temporary data folder for the life of one benchmark.
struct CacheFolder {
    TempDir dir;
    CacheFolder() { overrideApplicationSupportDirectory(dir.path()); }
    ~CacheFolder() { overrideApplicationSupportDirectory(std::nullopt); }
};

void quiet(const std::string&) {}

CachedEngineAssetRequest curlRequest(const std::string& url, const std::string& key) {
    CachedEngineAssetRequest request;
    request.logicalID = "bench";
    request.cacheKey = key;
    request.candidateURLs = {url};
    request.transport = EngineDownloadTransport::curl;
    return request;
}

// The pin is taken from a first download, untimed, so every timed one is checked against it.
void BM_PinnedDownload1GiBCurlTransport(benchmark::State& state) {
    LoopbackHttpServer server;
    CacheFolder folder;
    auto request = curlRequest(server.url("/bytes/" + std::to_string(gibibyte)), "big.bin");
    const auto receipt =
        CurlEngineHTTPTransport().downloadHashed(request.candidateURLs[0], folder.dir / "probe.bin");
    if (!receipt) {
        state.SkipWithError("the probe download failed");
        return;
    }
    fs::remove(folder.dir / "probe.bin");
    request.expectedSHA256 = receipt->sha256;
    request.expectedSize = receipt->size;
    for (auto _ : state) {
        state.PauseTiming();
        EngineDownloadCache::clear();
        state.ResumeTiming();
        const auto result = EngineDownloadCache::fetch(request, {}, quiet);
        if (result.source != CachedEngineAssetResult::Source::downloaded)
            state.SkipWithError("not downloaded");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * gibibyte);
}
BENCHMARK(BM_PinnedDownload1GiBCurlTransport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Download1GiBCurlTool(benchmark::State& state) {
    LoopbackHttpServer server;
    TempDir dir;
    const auto url = server.url("/bytes/" + std::to_string(gibibyte));
    const auto file = dir / "big.bin";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
        if (OrvaneTesting::runTool({"curl", "-s", "-o", file.string(), url}, "curl", 600).exitCode != 0)
            state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * gibibyte);
}
BENCHMARK(BM_Download1GiBCurlTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same with the file then hashed by OpenSSL's command, as a pinned download must be checked:
// on a machine without SHA instructions the hash, not the transfer, sets the pace.
void BM_Download1GiBCurlToolThenSha256(benchmark::State& state) {
    LoopbackHttpServer server;
    TempDir dir;
    const auto url = server.url("/bytes/" + std::to_string(gibibyte));
    const auto file = (dir / "big.bin").string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
        const auto r = OrvaneTesting::runShell("curl -s -o '" + file + "' '" + url +
                                                   "' && openssl dgst -sha256 '" + file + "' > /dev/null",
                                               {{"curl", "curl"}, {"openssl", "openssl"}}, 600);
        if (r.exitCode != 0)
            state.SkipWithError("curl or openssl failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * gibibyte);
}
BENCHMARK(BM_Download1GiBCurlToolThenSha256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The digest alone: 1 GiB handed to the download's digest thread in libcurl-sized pieces, no
// network and no file. No pinned download can be faster than this.
void BM_Sha256Of1GiBOnTheDigestThread(benchmark::State& state) {
    const auto block = OrvaneTesting::pseudoRandomBytes(size_t(64) << 20, 7);
    constexpr size_t piece = 16 * 1024;
    for (auto _ : state) {
        OverlappedSha256 digest;
        for (int64_t done = 0; done < gibibyte; done += int64_t(block.size()))
            for (size_t at = 0; at < block.size(); at += piece)
                digest.update(std::span<const uint8_t>(block.data() + at, piece));
        if (!digest.digestSoFar())
            state.SkipWithError("digest failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * gibibyte);
}
BENCHMARK(BM_Sha256Of1GiBOnTheDigestThread)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A cached 1 MiB file asked for again, with and without a pin (a pinned hit hashes the file, so
// its rate follows the file's size). Fails when the server sees a request or the index is written.
void BM_CacheHit1MiB(benchmark::State& state) {
    LoopbackHttpServer server;
    CacheFolder folder;
    const std::string path = "/bytes/" + std::to_string(1 << 20);
    auto request = curlRequest(server.url(path), "hit.bin");
    EngineDownloadCache::fetch(request, {}, quiet);
    if (state.range(0)) {
        const auto record = EngineDownloadCache::loadMetadata().files.at("hit.bin");
        request.expectedSHA256 = record.sha256;
        request.expectedSize = record.size;
    }
    const int requests = server.requestCount(path);
    const auto indexWritten = fs::last_write_time(EngineDownloadCache::metadataURL());
    for (auto _ : state) {
        const auto result = EngineDownloadCache::fetch(request, {}, quiet);
        benchmark::DoNotOptimize(result);
    }
    if (server.requestCount(path) != requests ||
        fs::last_write_time(EngineDownloadCache::metadataURL()) != indexWritten)
        state.SkipWithError("a cache hit reached the network or wrote the index");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHit1MiB)->Arg(0)->Arg(1)->ArgName("pinned")->Unit(benchmark::kMicrosecond);

// 100 threads ask a fresh client for the same release at once; `requests` is what the server saw
// per round.
void BM_HundredConcurrentReleaseLookups(benchmark::State& state) {
    LoopbackHttpServer server;
    server.addRelease("bench/emu68", "v1.0", {{"Emu68-pistorm.zip", std::string(4096, 'e'), std::nullopt}});
    const std::string path = "/repos/bench/emu68/releases/latest";
    int rounds = 0;
    for (auto _ : state) {
        GitHubAPI::Options options;
        options.baseURL = server.baseURL();
        GitHubAPI api(options);
        const auto url = api.latestReleaseURL("bench/emu68");
        std::latch start(100);
        std::vector<std::jthread> callers;
        std::atomic<int> answered = 0;
        for (int i = 0; i < 100; ++i)
            callers.emplace_back([&] {
                start.arrive_and_wait();
                if (api.get(url))
                    ++answered;
            });
        callers.clear();
        ++rounds;
        if (answered != 100)
            state.SkipWithError("a look-up failed");
    }
    state.counters["requests"] = double(server.requestCount(path)) / rounds;
}
BENCHMARK(BM_HundredConcurrentReleaseLookups)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
