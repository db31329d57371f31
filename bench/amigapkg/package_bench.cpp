// The package library's workloads: resolving a large index, decoding packages.json, digesting
// archives and planning removals over a large receipt database. Peers (tsort, sha256sum) run on
// the same input in the same process run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "amigapkg/index/PackageIndex.hpp"
#include "amigapkg/planning/DependencyResolver.hpp"
#include "amigapkg/planning/PackageDB.hpp"
#include "amigapkg/planning/RemovalPlanner.hpp"
#include "amigapkg/signing/IndexSigning.hpp"

using namespace AmigaPkg;
namespace fs = std::filesystem;

namespace {

// `n` packages with five dependencies each on average: mostly on other packages (cycles
// included unless `acyclic`), some on virtual names that several CPU variants provide, a few on
// missing ids.
PackageIndex generatedIndex(int n, bool acyclic = false) {
    // A fixed seed makes each call with the same arguments build the same index, so separate
    // benchmarks work on equal input.
    std::mt19937 rng(5000);
    PackageIndex index{1, "bench", 1, {}};
    // Sized up front, so the reference taken to each entry below stays valid while the entry is
    // filled.
    index.packages.resize(static_cast<size_t>(n));
    const char* cpus[] = {"68000", "68020", "68040", "68060"};
    for (int i = 0; i < n; ++i) {
        auto& e = index.packages[static_cast<size_t>(i)];
        e.id = "pkg-" + std::to_string(i);
        e.version = std::to_string(i % 7) + "." + std::to_string(i % 13);
        e.name = "Package " + std::to_string(i);
        e.category = "Bench";
        e.description = "A generated package for the benchmarks.";
        // The remainder runs from 0 to 10, which averages five dependencies.
        for (int d = static_cast<int>(rng() % 11); d > 0; --d) {
            // Out of 20 equally likely values, one gives a missing id, two a virtual name and
            // seventeen a package. With `acyclic`, a package above index 0 draws these from lower
            // indices: package 7 picks among pkg-0 to pkg-6.
            const auto kind = rng() % 20;
            if (kind == 0)
                e.deps.push_back({"missing-" + std::to_string(rng() % 50), std::nullopt});
            else if (kind < 3)
                e.deps.push_back({"virtual-" + std::to_string(rng() % 100), "1.0"});
            else
                e.deps.push_back(
                    {"pkg-" + std::to_string(acyclic ? (i == 0 ? 0 : rng() % static_cast<uint32_t>(i))
                                                     : rng() % static_cast<uint32_t>(n)),
                     std::nullopt});
        }
        // Every tenth package provides a virtual name and needs a certain CPU: package 1230
        // provides virtual-23 and takes cpus[3], "68060". At 5,000 packages, 500 providers share
        // the 100 names, five to each.
        if (i % 10 == 0) {
            e.provides = {"virtual-" + std::to_string((i / 10) % 100)};
            e.requirements = PackageIndex::Requirements{};
            e.requirements->minCPU = cpus[(i / 10) % 4];
        }
        e.requiredCapabilities = {"copy-tree-v1"};
        e.archive =
            PackageIndex::Archive{"https://example.org/" + e.id + ".lha", {}, std::string(64, 'a'), 1000};
        e.recipe =
            PackageRecipe{1, {PackageRecipeOp{PackageRecipeOp::CopyTree{"Files", "SYS:Tools/" + e.id}}}};
    }
    return index;
}

std::vector<std::string> allIDs(const PackageIndex& index) {
    std::vector<std::string> ids;
    for (const auto& e : index.packages)
        ids.push_back(e.id);
    return ids;
}

// Counts dependency entries as listed, so missing ids, virtual names and repeats are included.
size_t dependencyCount(const PackageIndex& index) {
    size_t n = 0;
    for (const auto& e : index.packages)
        n += e.deps.size();
    return n;
}

fs::path benchFolder() {
    // The folder is made on the first call and reused afterwards; the process id in its name keeps
    // concurrent runs apart.
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("orvane-pkg-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

struct RemoveBenchFolder {
    ~RemoveBenchFolder() {
        std::error_code ec;
        fs::remove_all(benchFolder(), ec);
    }
} removeBenchFolder;

// Aborts the whole program on a non-zero status, so a failed command cannot pass as a fast one.
// Callers that accept such a status have to mask it in the command itself.
void runShell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        std::abort();
}

// The first argument is the package count, the second is non-zero for the acyclic index.
// Generating the index and listing its ids happen before the loop, so only the resolving is timed.
void ResolveEveryPackage(benchmark::State& state) {
    const PackageIndex index = generatedIndex(static_cast<int>(state.range(0)), state.range(1) != 0);
    const auto selected = allIDs(index);
    for (auto _ : state)
        benchmark::DoNotOptimize(DependencyResolver::resolve(selected, index, "68030"));
    state.counters["deps"] = static_cast<double>(dependencyCount(index));
    // Time per package or dependency: flat across sizes when resolving is linear.
    state.counters["perItem"] =
        benchmark::Counter(static_cast<double>(index.packages.size() + dependencyCount(index)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Sizes double from 1,250 to 10,000 to show how the time grows, and 5,000 runs in both forms, so
// the effect of cycles can be read off at one size.
BENCHMARK(ResolveEveryPackage)
    ->ArgNames({"packages", "acyclic"})
    ->Args({1250, 0})
    ->Args({2500, 0})
    ->Args({5000, 0})
    ->Args({10000, 0})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond);

// coreutils tsort on the edges of the acyclic 5,000-package index (process start included). On
// the cyclic index tsort breaks one cycle at a time and did not finish within 14 minutes.
void TsortSameEdges(benchmark::State& state) {
    const PackageIndex index = generatedIndex(5000, true);
    const fs::path edges = benchFolder() / "edges.txt";
    {
        // The stream lives in its own block, so it is flushed and closed before tsort reads the
        // file.
        std::ofstream out(edges);
        for (const auto& e : index.packages) {
            // A pair of equal names tells tsort that the item exists without ordering it, so a
            // package without dependencies is still in the input.
            out << e.id << ' ' << e.id << '\n';
            // The dependency is written first because tsort puts the left name of a pair before
            // the right one.
            for (const auto& d : e.deps)
                out << d.id << ' ' << e.id << '\n';
        }
    }
    // tsort exits non-zero when its input contains a loop; `|| true` keeps that status from
    // triggering the abort in runShell.
    for (auto _ : state)
        runShell("tsort " + edges.string() + " >/dev/null 2>&1 || true");
}
BENCHMARK(TsortSameEdges)->Unit(benchmark::kMillisecond);

void DecodeIndex5000(benchmark::State& state) {
    // Encoding happens once, outside the loop, so its cost does not count towards decoding.
    const std::string text = generatedIndex(5000).encoded();
    for (auto _ : state)
        benchmark::DoNotOptimize(PackageIndex::decode(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(DecodeIndex5000)->Unit(benchmark::kMillisecond);

// Parses the same text as DecodeIndex5000 into a plain JSON tree, as a yardstick for the time the
// typed decoding takes.
void BareJsonParseIndex5000(benchmark::State& state) {
    const std::string text = generatedIndex(5000).encoded();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BareJsonParseIndex5000)->Unit(benchmark::kMillisecond);

// The first caller pays for writing the file; later callers get the same path, so both digest
// benchmarks read identical bytes.
const fs::path& oneGiBFile() {
    static const fs::path path = [] {
        const fs::path p = benchFolder() / "one-gib.bin";
        runShell("head -c 1073741824 /dev/urandom > " + p.string());
        return p;
    }();
    return path;
}

void Sha256OfFile1GiB(benchmark::State& state) {
    // Fetched before the loop, or the first iteration would include generating the file.
    const auto& path = oneGiBFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(IndexSigning::sha256HexOfFile(path));
    // 1 << 30 is the 1073741824 bytes that head wrote. The 64-bit type is needed, since three
    // iterations already exceed the int32_t range.
    state.SetBytesProcessed(state.iterations() * (int64_t{1} << 30));
}
// Three fixed iterations bound the run time, as each one reads a whole GiB.
BENCHMARK(Sha256OfFile1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// Starts a shell and a new process in each iteration, so their start-up is part of the measured
// time.
void Sha256sumOfFile1GiB(benchmark::State& state) {
    const auto& path = oneGiBFile();
    for (auto _ : state)
        runShell("sha256sum " + path.string() + " >/dev/null");
    state.SetBytesProcessed(state.iterations() * (int64_t{1} << 30));
}
BENCHMARK(Sha256sumOfFile1GiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// `state.range(0)` file records over packages of 100 files, every fifth path shared with the
// next package; the database is built, then a removal is planned for every package.
void PackageDBAndRemovalPlans(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    std::vector<PackageReceipt> receipts;
    // 25,000 records make 250 packages; a count that is not a multiple of 100 would be rounded
    // down.
    for (int p = 0; p < records / 100; ++p) {
        PackageReceipt r("pkg-" + std::to_string(p), "1.0", 1, 0);
        for (int f = 0; f < 100; ++f) {
            const int owner = (f % 5 == 0 && p > 0) ? p - 1 : p;
            r.files.push_back(
                {"SYS:Tools/P" + std::to_string(owner) + "/File" + std::to_string(f), std::string(64, 'a')});
        }
        receipts.push_back(std::move(r));
    }
    // Answers for any path with the digest the receipts record, but in upper case, so no file is
    // read while planning.
    const auto digest = [](const std::string&) -> std::optional<std::string> { return std::string(64, 'A'); };
    for (auto _ : state) {
        // Built inside the loop, so the measured time covers the database as well as all the
        // removal plans.
        const PackageDB db(receipts);
        size_t deletable = 0;
        // The ids come from the database itself, so each plan is asked for a package it holds; the
        // result is dereferenced without a check.
        for (const auto& r : db.receipts())
            deletable += RemovalPlanner::plan(r.id, db, digest)->deletePaths.size();
        benchmark::DoNotOptimize(deletable);
    }
    // Hands the record count to the linear fit, where doubling the records should about double the
    // time.
    state.SetComplexityN(records);
}
BENCHMARK(PackageDBAndRemovalPlans)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

} // namespace
