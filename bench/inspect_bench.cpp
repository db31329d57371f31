/*
 * Times the work done on card and install images: testing chunks for zeros, saving a sparse card,
 * listing the used runs of a PFS3 bitmap, and hashing a file. The save and the hash each have a
 * twin that gives the same input to dd or md5sum. The card is built anew for each benchmark,
 * whereas both hash benchmarks share one install image.
 */
#include <benchmark/benchmark.h>

#include <map>

#include "buildkit/inspect/CardImageReader.hpp"
#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/inspect/PFS3UsedBlocks.hpp"
#include "buildkit/inspect/ReplacementImageFile.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/pfs3/PFS3BitmapBlock.hpp"
#include "diskkit/pfs3/PFS3IndexBlock.hpp"
#include "diskkit/pfs3/PFS3RootBlock.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using DiskKit::Bytes;

namespace {

// A chunk of nothing but zeros is the longest case: no other byte allows an early answer, so all 4
// MiB have to be looked at.
void BM_ZeroChunkTest(benchmark::State& state) {
    const Bytes chunk(size_t(4) << 20, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(isAllZero(chunk));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
}
BENCHMARK(BM_ZeroChunkTest);

// A 32 GB sparse card with 1 MiB of data every 500 MB (64 chunks), saved whole like the save-card window
// does; its twin is the same save by `dd bs=4M conv=sparse`.
struct SparseCard {
    OrvaneTesting::TempDir dir;
    // dir must be declared ahead of path, whose initialiser uses it.
    std::filesystem::path path = dir.sparseImage("card.img", int64_t(32) * 1000 * 1000 * 1000);
    SparseCard() {
        DiskKit::BlockDevice writer(path, 512, false);
        // The last piece starts at 63 * 500,000,000 = 31.5 GB and so still ends within the 32 GB.
        // The loop number is also the seed, which gives each piece its own content.
        for (int64_t i = 0; i < 64; ++i)
            writer.write(OrvaneTesting::pseudoRandomBytes(1 << 20, uint32_t(i)), i * int64_t(500'000'000));
        writer.sync();
    }
};

void BM_SaveSparseCard(benchmark::State& state) {
    SparseCard card;
    DiskKit::BlockDevice device(card.path, 512, true);
    const auto target = card.dir / "saved.img";
    for (auto _ : state)
        CardImageReader::save(device, CardImageReader::wholeDiskPlan(device), target, {});
    // The card has 64 MiB of data, so a figure far above that shows that holes were written out.
    state.counters["allocatedMiB"] = double(OrvaneTesting::allocatedBytes(target)) / (1 << 20);
}
BENCHMARK(BM_SaveSparseCard)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveSparseCardWithDd(benchmark::State& state) {
    SparseCard card;
    const auto target = card.dir / "dd.img";
    // dd skips only blocks that are zero throughout. Each 1 MiB piece therefore costs at least one
    // whole 4 MiB block, 256 MiB or more in all.
    for (auto _ : state)
        OrvaneTesting::runTool({"dd", "if=" + card.path.string(), "of=" + target.string(), "bs=4M",
                                "conv=sparse", "status=none"},
                               "coreutils", 600);
    state.counters["allocatedMiB"] = double(OrvaneTesting::allocatedBytes(target)) / (1 << 20);
}
BENCHMARK(BM_SaveSparseCardWithDd)->Unit(benchmark::kMillisecond)->Iterations(3);

// The bitmap of a 100 GiB PFS3 partition in supermode, fragmented into runs of 16 used and 16
// free sectors all the way through.
void BM_DataRunsFragmented(benchmark::State& state) {
    constexpr int64_t sectors = (int64_t(100) << 30) / 512;
    // Index and bitmap blocks both have a 12-byte header, which leaves 253 longs in 1,024 bytes.
    constexpr int64_t rbs = 1024, entries = (rbs - 12) / 4, longs = rbs / 4 - 3;
    PFS3UsedBlocks::Root root;
    root.options = 0x80;
    root.firstReserved = 2;
    root.reservedBlockSize = rbs;
    // Both counts are rounded up: 209,715,200 sectors need 6,553,600 longs, hence 25,904 bitmap
    // blocks and 103 index blocks.
    const int64_t bitmapBlocks = (sectors / 32 + longs - 1) / longs;
    const int64_t indexBlocks = (bitmapBlocks + entries - 1) / entries;
    std::map<int64_t, Bytes> blocks; // by sector
    int64_t next = 10;
    // Lays out each index block followed by its bitmap blocks, two 512-byte sectors apiece: the
    // first index is at 10, its bitmaps at 12 to 516, the next index at 518.
    for (int64_t k = 0; k < indexBlocks; ++k) {
        DiskKit::PFS3IndexBlock index(DiskKit::PFS3Id::bitmapIndex, 0, size_t(entries));
        root.bitmapIndex[size_t(k)] = uint32_t(next);
        const int64_t at = next;
        next += 2;
        // The second condition ends the last index block early, after 98 entries.
        for (int64_t m = 0; m < entries && k * entries + m < bitmapBlocks; ++m) {
            index.index[size_t(m)] = uint32_t(next);
            next += 2;
        }
        blocks[at] = index.encode(rbs);
    }
    DiskKit::PFS3BitmapBlock bitmap;
    // One long covers 32 sectors, so this value changes between used and free every 16 sectors.
    bitmap.bitmap.assign(size_t(longs), 0x0000FFFF);
    const Bytes bitmapBytes = bitmap.encode(rbs);
    root.lastReserved = uint32_t(next + 2);
    // Only index blocks are stored. Any other offset gets the one shared bitmap block, which saves
    // 25,904 equal copies but also means that a wrong address is answered like a right one. The
    // requested length is ignored, as all blocks have the same size.
    const PFS3UsedBlocks::ReadFunction read = [&](int64_t offset, int64_t) {
        const auto found = blocks.find(offset / 512);
        return found != blocks.end() ? found->second : bitmapBytes;
    };
    for (auto _ : state)
        benchmark::DoNotOptimize(PFS3UsedBlocks::dataRuns(root, sectors, read, 512));
}
BENCHMARK(BM_DataRunsFragmented)->Unit(benchmark::kMillisecond);

// A 700 MB install image, digested as install media are checked; its twin is `md5sum` on the same
// file. Both read it warm from the page cache.
struct InstallImage {
    static constexpr int64_t bytes = 700'000'000;
    OrvaneTesting::TempDir dir;
    std::filesystem::path path = dir.sparseImage("install.iso", bytes);
    InstallImage() {
        DiskKit::BlockDevice writer(path, 512, false);
        // Has to divide the total evenly, since every write is a full piece: 70 pieces end exactly
        // at 700,000,000.
        constexpr int64_t piece = 10'000'000;
        for (int64_t at = 0; at < bytes; at += piece)
            writer.write(OrvaneTesting::pseudoRandomBytes(size_t(piece), uint32_t(at / piece)), at);
        writer.sync();
    }
};

// Built at the first call and kept until the program ends, so both benchmarks hash the same file.
InstallImage& installImage() {
    static InstallImage shared;
    return shared;
}

void BM_Md5Of700MB(benchmark::State& state) {
    auto& image = installImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(md5Hex(image.path));
    state.SetBytesProcessed(int64_t(state.iterations()) * InstallImage::bytes);
}
BENCHMARK(BM_Md5Of700MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Md5sumOf700MB(benchmark::State& state) {
    auto& image = installImage();
    for (auto _ : state)
        if (OrvaneTesting::runTool({"md5sum", image.path.string()}, "coreutils", 600).exitCode != 0)
            state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * InstallImage::bytes);
}
// Wall time, because md5sum works in a process of its own and its CPU time would not show up here.
BENCHMARK(BM_Md5sumOf700MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
