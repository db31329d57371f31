#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchTrees.hpp"
#include "diskkit/archives/LH5Encoder.hpp"
#include "diskkit/archives/LHAArchive.hpp"
#include "diskkit/archives/LHAWriter.hpp"
#include "diskkit/archives/LZWCompress.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;

// -lh5- decoding of a ~32 MB archive: eight 4 MiB text-like members, unpacked in memory.
static void LhaDecodeLh5_32MB(benchmark::State& state) {
    LHAWriter writer;
    int64_t total = 0;
    for (int i = 0; i < 8; ++i) {
        const Bytes member = BenchTrees::textLike(4 << 20, uint32_t(i));
        writer.addFile("docs/part" + std::to_string(i) + ".txt", member);
        total += int64_t(member.size());
    }
    const LHAArchive archive(writer.finish());
    for (auto _ : state)
        for (const auto& m : archive.members())
            benchmark::DoNotOptimize(archive.decompressMember(m));
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(LhaDecodeLh5_32MB)->Unit(benchmark::kMillisecond);

// -lh5- compression of 8 MiB of text-like bytes; the counter is packed / original.
static void LhaEncodeLh5_8MiB(benchmark::State& state) {
    const Bytes input = BenchTrees::textLike(8 << 20, 3);
    size_t packed = 0;
    for (auto _ : state) {
        packed = LH5Encoder::compress(input).size();
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
    state.counters["ratio"] = double(packed) / double(input.size());
}
BENCHMARK(LhaEncodeLh5_8MiB)->Unit(benchmark::kMillisecond);

// The same 8 MiB through jLHA's -lh5- encoder, timed inside one JVM after a warm-up run (the
// JVM's start-up would swamp the figure); each iteration reports the fastest of three runs.
static void JlhaEncodeLh5_8MiB(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const Bytes input = BenchTrees::textLike(8 << 20, 3);
    OrvaneTesting::writeFile(dir / "input", input);
    const auto source = std::filesystem::path(ORVANE_BENCH_DIR) / "jlha" / "Lh5Compress.java";
    double packed = 0;
    for (auto _ : state) {
        const auto r = OrvaneTesting::runTool(
            {"java", "-cp", "/usr/share/java/jlha.jar", source.string(), (dir / "input").string(), "3"},
            "default-jdk-headless libjlha-java", 600);
        double ms = 0;
        if (r.exitCode != 0 || std::sscanf(r.out.c_str(), "%lf %lf", &ms, &packed) != 2) {
            state.SkipWithError("jLHA run failed");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
    state.counters["ratio"] = packed / double(input.size());
}
BENCHMARK(JlhaEncodeLh5_8MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// .Z decoding of 32 MiB of text-like bytes packed by `compress` (16-bit codes).
static void LzwDecode32MiB(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const Bytes input = BenchTrees::textLike(32 << 20, 4);
    OrvaneTesting::writeFile(dir / "data", input);
    const auto r = OrvaneTesting::runShell("compress -c '" + (dir / "data").string() + "' > '" +
                                               (dir / "data.Z").string() + "'",
                                           {{"compress", "ncompress"}});
    if (r.exitCode != 0) {
        state.SkipWithError("compress failed");
        return;
    }
    const Bytes packed = OrvaneTesting::readFile(dir / "data.Z");
    for (auto _ : state)
        benchmark::DoNotOptimize(LZWCompress::decompress(packed));
    state.SetBytesProcessed(state.iterations() * int64_t(input.size()));
}
BENCHMARK(LzwDecode32MiB)->Unit(benchmark::kMillisecond);
