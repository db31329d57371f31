#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/ByteFields.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/formats/AmigaPreviewRenderer.hpp"
#include "diskkit/formats/PreviewContainerLister.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/TempFiles.hpp"

using namespace VadozIrezEve;

namespace {

void appendChunk(Bytes& out, const char* id, const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    const size_t at = out.size();
    out.resize(at + 4);
    writeBE32(out, at, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

// An uncompressed 8-plane ILBM of pseudo-random pixels with a 256-colour palette.
Bytes ilbm(uint16_t width, uint16_t height, uint8_t planes) {
    Bytes bmhd(20, 0);
    writeBE16(bmhd, 0, width);
    writeBE16(bmhd, 2, height);
    bmhd[8] = planes;
    bmhd[14] = 10;
    bmhd[15] = 11;
    writeBE16(bmhd, 16, width);
    writeBE16(bmhd, 18, height);
    const Bytes cmap = OrvaneTesting::pseudoRandomBytes(size_t(3) << planes, 7);
    const size_t rowBytes = size_t((width + 15) / 16) * 2;
    const Bytes body = OrvaneTesting::pseudoRandomBytes(rowBytes * planes * height, 8);
    Bytes chunks{'I', 'L', 'B', 'M'};
    appendChunk(chunks, "BMHD", bmhd);
    appendChunk(chunks, "CMAP", cmap);
    appendChunk(chunks, "BODY", body);
    Bytes form;
    appendChunk(form, "FORM", chunks);
    return form;
}

} // namespace

static void PreviewIlbm1080p8Planes(benchmark::State& state) {
    const Bytes picture = ilbm(1920, 1080, 8);
    for (auto _ : state) {
        auto result = AmigaPreviewRenderer::render("Picture.iff", picture);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(PreviewIlbm1080p8Planes)->Unit(benchmark::kMillisecond);

static void Preview64MiBFile(benchmark::State& state) {
    const Bytes data = OrvaneTesting::pseudoRandomBytes(size_t(64) << 20, 9);
    for (auto _ : state) {
        auto result = AmigaPreviewRenderer::render("Data.bin", data);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(Preview64MiBFile)->Unit(benchmark::kMillisecond);

// A 2 GiB sparse card: a FAT32 boot partition of 256 MiB holding 1,000 files and an FFS
// partition holding 5,000 files in 50 folders; inspected as the Finder preview does (6,000
// entries, depth 12). The image is built once; the timed runs read it warm.
static void InspectLargeCard(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const auto image = dir / "card.img";
    constexpr uint32_t fatStart = 2048, fatSectors = 524288, rdbStart = fatStart + fatSectors;
    DiskBuilder::build(image, int64_t(2) << 30,
                       DiskLayout::mbrPlusRDB(fatStart, fatSectors, rdbStart,
                                              {PartitionSpec{"DH0", KnownDosType::dos3, 0, true, 0}}));
    auto device = BlockDevice::open(image);
    FAT32Formatter::format(device, int64_t(fatStart) * 512, int64_t(fatSectors) * 512, "BOOT",
                           std::chrono::system_clock::now(), std::nullopt, 63, 255, 4096);
    {
        FAT32Volume fat(device, int64_t(fatStart) * 512, int64_t(fatSectors) * 512);
        const Bytes small = OrvaneTesting::pseudoRandomBytes(300, 1);
        for (int d = 0; d < 10; ++d) {
            fat.makeDirectory(std::vector<std::string>{"dir" + std::to_string(d)});
            for (int f = 0; f < 100; ++f)
                fat.writeFile(small, {"dir" + std::to_string(d), "file number " + std::to_string(f) + ".txt"});
        }
    }
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, rdbStart);
    const FFSPartition partition = FFSPartition::from(rdb.partitionBlocks.at(0));
    FFSFormatter::format(*device, rdbStart, partition, {"Work", std::chrono::system_clock::now()});
    {
        FFSFileSystem ffs(device, rdbStart, partition);
        ffs.setBatchingWrites(true);
        const Bytes small = OrvaneTesting::pseudoRandomBytes(200, 2);
        for (int d = 0; d < 50; ++d) {
            const std::string folder = "Drawer " + std::to_string(d);
            ffs.makeDirectory(folder);
            for (int f = 0; f < 100; ++f)
                ffs.writeFile(folder + "/Item " + std::to_string(f), small, {});
        }
        ffs.flush();
    }
    device.reset();
    for (auto _ : state) {
        auto info = PreviewContainerLister::inspect(image, 6000, 12);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(InspectLargeCard)->Unit(benchmark::kMillisecond);
