// PFS3 volume throughput on the workload a build or a game collection gives it: 5,000 small
// files in 50 folders, written with commits batched or after every file, and extracted again.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;

namespace {
constexpr int folderCount = 50;
constexpr int filesPerFolder = 100;
// 240 cylinders of 16 heads x 63 sectors: a 118 MiB partition.
constexpr uint32_t cylinders = 240, heads = 16, sectorsPerTrack = 63;
constexpr uint64_t sectors = uint64_t(cylinders) * heads * sectorsPerTrack;

// Sizes from 256 bytes to about 4 KiB, the same every run.
const std::vector<Bytes>& fileContents() {
    static const std::vector<Bytes> contents = [] {
        std::vector<Bytes> out;
        for (int i = 0; i < folderCount * filesPerFolder; ++i)
            out.push_back(pseudoRandomBytes(256 + size_t(i * 37 % 3840), uint32_t(i)));
        return out;
    }();
    return contents;
}

std::string pathOf(int i) {
    return "Folder" + std::to_string(i / filesPerFolder) + "/File" + std::to_string(i % filesPerFolder);
}

std::filesystem::path formattedImage(const TempDir& dir) {
    const auto image = dir.sparseImage("pfs3.hdf", int64_t(sectors) * 512);
    PFS3Formatter::format(BlockDevice::open(image), 0, sectorsPerTrack, heads, 0, cylinders - 1, 30,
                          {"Bench", {}});
    return image;
}

void writeTree(PFS3Volume& volume, bool batching) {
    volume.setBatchingWrites(batching);
    for (int f = 0; f < folderCount; ++f)
        volume.makeDirectory("Folder" + std::to_string(f));
    const auto& contents = fileContents();
    for (size_t i = 0; i < contents.size(); ++i)
        volume.writeFile(pathOf(int(i)), contents[i], uint8_t(0));
    volume.flush();
}

void BM_Pfs3WriteSmallFiles(benchmark::State& state) {
    const bool batching = state.range(0) != 0;
    fileContents();
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        const auto image = formattedImage(dir);
        state.ResumeTiming();
        PFS3Volume volume(BlockDevice::open(image), 0, sectors);
        writeTree(volume, batching);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folderCount * filesPerFolder);
}
BENCHMARK(BM_Pfs3WriteSmallFiles)->ArgName("batching")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Pfs3ExtractSmallFiles(benchmark::State& state) {
    TempDir dir;
    const auto image = formattedImage(dir);
    {
        PFS3Volume volume(BlockDevice::open(image), 0, sectors);
        writeTree(volume, true);
    }
    for (auto _ : state) {
        state.PauseTiming();
        TempDir out;
        state.ResumeTiming();
        PFS3Volume volume(BlockDevice::open(image, 512, true), 0, sectors);
        volume.extractToHost("", out.path() / "tree");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * folderCount * filesPerFolder);
}
BENCHMARK(BM_Pfs3ExtractSmallFiles)->Unit(benchmark::kMillisecond);
} // namespace
