#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include "Orvane/core/downloads/AminetDownloader.hpp"
#include "Orvane/core/downloads/PackageDownloadOrchestrator.hpp"
#include "buildkit/inspect/DataFolder.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

using OrvaneTesting::LoopbackHttpServer;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr int64_t archiveBytes = int64_t(200) << 20;

double maxResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::string md5sumOf(const fs::path& file) {
    return OrvaneTesting::runTool({"md5sum", file.string()}, "coreutils", 600).out.substr(0, 32);
}

// A 200 MiB archive streamed by a loopback server, fetched and MD5-checked by the single-address
// download; its twin below is `curl -s -o` followed by `md5sum` against the same server.
void BM_Download200MiBChecked(benchmark::State& state) {
    LoopbackHttpServer server;
    TempDir dir;
    const std::string url = server.url("/bytes/" + std::to_string(archiveBytes));
    const auto quiet = [](const std::string&) {};
    const fs::path first = OrvaneCore::AminetDownloader::download(url, dir / "probe", "big.lha", {}, quiet);
    const std::string digest = md5sumOf(first);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "cache");
        state.ResumeTiming();
        OrvaneCore::AminetDownloader::download(url, dir / "cache", "big.lha", {digest}, quiet);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * archiveBytes);
    state.counters["maxRSSMiB"] = maxResidentMiB();
}
BENCHMARK(BM_Download200MiBChecked)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Download200MiBCurlAndMd5sum(benchmark::State& state) {
    LoopbackHttpServer server;
    TempDir dir;
    const std::string url = server.url("/bytes/" + std::to_string(archiveBytes));
    const fs::path file = dir / "big.lha";
    for (auto _ : state)
        OrvaneTesting::runShell("curl -s -o '" + file.string() + "' '" + url + "' && md5sum '" +
                                    file.string() + "' > /dev/null",
                                {{"curl", "curl"}, {"md5sum", "coreutils"}}, 600);
    state.SetBytesProcessed(int64_t(state.iterations()) * archiveBytes);
}
BENCHMARK(BM_Download200MiBCurlAndMd5sum)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 100 packages whose server takes 200 ms for each answer, prepared four at a time: about
// 100 x 0.2 s / 4 = 5 s.
void BM_Prepare100PackagesAt200ms(benchmark::State& state) {
    LoopbackHttpServer server;
    TempDir data, temporary;
    BuildKit::overrideApplicationSupportDirectory(data.path());
    const std::string url = server.url("/slow?pieces=2&ms=200");
    const auto quiet = [](const std::string&) {};
    const std::string digest =
        md5sumOf(OrvaneCore::AminetDownloader::download(url, data / "probe", "slow.lha", {}, quiet));
    std::vector<BuildKit::PackageInstall> packages;
    for (int i = 0; i < 100; ++i) {
        BuildKit::PackageInstall p;
        p.id = p.name = "package" + std::to_string(i);
        p.source.value = BuildKit::PackageInstallSource::Direct{url, p.name + ".lha"};
        // One archive under many names: the same digest lets them share the address's name.
        p.md5Hash = digest;
        packages.push_back(std::move(p));
    }
    const OrvaneCore::PackageDownloadOrchestrator::Environment environment{
        OrvaneCore::DownloadNetwork::standard(), temporary.path()};
    for (auto _ : state)
        OrvaneCore::PackageDownloadOrchestrator::preparePackages(packages, false, false, quiet, {},
                                                                 environment);
    BuildKit::overrideApplicationSupportDirectory(std::nullopt);
}
BENCHMARK(BM_Prepare100PackagesAt200ms)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
