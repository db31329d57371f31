#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diskkit/device/HostInput.hpp"
#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/formats/PngWriter.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Netpbm.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "thumbnails/Thumbnail.hpp"

namespace fs = std::filesystem;
using namespace DiskKit;

namespace {

// The 1,000 files of the thumbnail workload: 500 ILBMs of 320 × 256 made by ppmtoilbm, 500 icons
// (the real icons of the PFS3 fixture, over and over), each written as a file; and the thumbnails
// the baseline writes again, already decoded and scaled.
struct ThumbnailInputs {
    OrvaneTesting::TempDir dir;
    std::vector<fs::path> files;
    std::vector<PreviewBitmap> scaled;

    ThumbnailInputs() {
        for (int n = 0; n < 500; ++n) {
            const fs::path ppm = dir / "p.ppm";
            OrvaneTesting::writeText(ppm, OrvaneTesting::ppmOf(320, 256, [n](size_t x, size_t y) {
                                         const auto v =
                                             uint8_t((x / (4 + n % 3 * 4) + y / 8 * 3 + size_t(n)) % 24);
                                         return std::array<uint8_t, 3>{uint8_t(v * 10), uint8_t(255 - v * 9),
                                                                       uint8_t((v * 53) % 256)};
                                     }));
            files.push_back(dir / ("pic" + std::to_string(n) + ".iff"));
            OrvaneTesting::runShell("ppmtoilbm '" + ppm.string() + "' > '" + files.back().string() + "'",
                                    {{"ppmtoilbm", "netpbm"}});
        }
        const auto volume = openAmigaVolume(OrvaneTesting::fixturePath("pfs3/pfs3-handler-written.hdf"),
                                            "PDH0", std::nullopt, true);
        std::vector<Bytes> icons;
        for (const auto& path : volume->listRecursive("")) {
            if (path.size() > 5 && path.compare(path.size() - 5, 5, ".info") == 0)
                icons.push_back(volume->readFile(path));
        }
        for (int n = 0; n < 500; ++n) {
            files.push_back(dir / ("icon" + std::to_string(n) + ".info"));
            OrvaneTesting::writeFile(files.back(), icons[size_t(n) % icons.size()]);
        }
        for (const auto& file : files) {
            const Bytes data = readFileInput(file);
            const PreviewResult result = AmigaPreviewRenderer::render(file.filename().string(), data);
            const auto size = Tamrisk::thumbnailSize(result.bitmap.width, result.bitmap.height, 256, 256);
            PreviewBitmap out{size->width, size->height, Bytes(size_t(size->width) * size->height * 4)};
            const auto rows = Tamrisk::scaledRows(result.bitmap, *size);
            for (uint32_t y = 0; y < size->height; ++y)
                rows(y, out.rgba.data() + size_t(y) * size->width * 4);
            scaled.push_back(std::move(out));
        }
    }
};

ThumbnailInputs& thumbnailInputs() {
    static ThumbnailInputs inputs;
    return inputs;
}

// What tamrisk does for each file, in one process: read, decode, scale, encode, write.
void TamriskThumbnails1000(benchmark::State& state) {
    auto& inputs = thumbnailInputs();
    const fs::path out = inputs.dir / "thumb.png";
    for (auto _ : state) {
        for (const auto& file : inputs.files) {
            const auto png = Tamrisk::thumbnailPng(file.filename().string(),
                                                   readFileInput(file, Tamrisk::largestFile), 256);
            writeToolOutput(out, *png);
        }
    }
    state.counters["files"] = double(inputs.files.size());
}
BENCHMARK(TamriskThumbnails1000)->Unit(benchmark::kMillisecond);

// The floor: reading the same files and writing PNGs of the same thumbnails, already decoded and
// scaled, with the same encoder settings.
void ReadAndWriteSameSizePngs1000(benchmark::State& state) {
    auto& inputs = thumbnailInputs();
    const fs::path out = inputs.dir / "thumb.png";
    for (auto _ : state) {
        for (size_t i = 0; i < inputs.files.size(); ++i) {
            benchmark::DoNotOptimize(readFileInput(inputs.files[i], Tamrisk::largestFile));
            writeToolOutput(out, encodePng(inputs.scaled[i]));
        }
    }
}
BENCHMARK(ReadAndWriteSameSizePngs1000)->Unit(benchmark::kMillisecond);

} // namespace
