/*
 * Measures two things on a sparse 16 GiB card image: laying it out with all its filesystems, and
 * opening its FFS partition by name to list the files. Both benchmarks get the card from
 * buildCard, which partitions the image first and then reads the partition table back to learn
 * where to format. The listing benchmark fills the card before its loop, so its time holds opening
 * and listing alone.
 */
#include <benchmark/benchmark.h>

#include <chrono>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/DiskImage.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

constexpr int64_t cardBytes = int64_t(16) << 30;
constexpr uint32_t fatStart = 2048, fatSectors = 524288, rdbStart = fatStart + fatSectors;

// A 16 GiB card: 256 MiB FAT32 boot slot, an Amiga slot with a 200 MiB FFS system partition
// and PFS3 on the rest; every filesystem formatted.
void buildCard(const fs::path& image) {
    // The third value is a size in cylinders, and 0 takes the rest of the Amiga slot.
    PartitionSpec system{"DH0", KnownDosType::dos3, 400, true, 0};
    PartitionSpec work{"DH1", KnownDosType::pfs3, 0};
    DiskBuilder::build(image, cardBytes,
                       DiskLayout::mbrPlusRDB(fatStart, fatSectors, rdbStart, {system, work}));
    auto device = BlockDevice::open(image);
    // This formatter takes bytes, where the two below take rdbStart in sectors: 2048 x 512 puts
    // the start at 1 MiB, and 524288 x 512 makes the length 256 MiB.
    FAT32Formatter::format(device, int64_t(fatStart) * 512, int64_t(fatSectors) * 512, "BOOT",
                           std::chrono::system_clock::now());
    const DiskInfo info = DiskImage::open(image);
    const auto& rdb = info.rdb();
    FFSFormatter::format(*device, rdbStart, FFSPartition::from(rdb.partitionBlocks[0]),
                         {"System", std::chrono::system_clock::now()});
    const auto& pfs = rdb.partitionBlocks[1];
    PFS3Formatter::format(device, rdbStart, pfs.blocksPerTrack, pfs.surfaces, pfs.lowCyl, pfs.highCyl, 30,
                          {"Work", {}});
}

} // namespace

static void CardBuildSparse16GiB(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    for (auto _ : state)
        buildCard(dir / "card.img");
    // Read once after the loop, from the image the last pass built: the blocks it occupies, not
    // its 16 GiB length.
    state.counters["allocatedMiB"] = double(OrvaneTesting::allocatedBytes(dir / "card.img")) / (1 << 20);
}
BENCHMARK(CardBuildSparse16GiB)->Unit(benchmark::kMillisecond);

// Opening the system partition of a 16 GiB card holding 3,000 files in 30 drawers by name
// (MBR, RDB, partition, root) and listing every file, warm.
static void CardOpenAndList3000Files(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const auto image = dir / "card.img";
    buildCard(image);
    {
        // This volume lives only inside the block, so it is closed before the timed loop opens the
        // same partition again.
        auto volume = FFSFileSystem::open(image, "DH0");
        for (int f = 0; f < 30; ++f) {
            const std::string folder = "Drawer" + std::to_string(f);
            volume->makeDirectory(folder);
            for (int i = 0; i < 100; ++i)
                volume->writeFile(folder + "/file" + std::to_string(i),
                                  OrvaneTesting::pseudoRandomBytes(600, i), false, 0);
        }
        volume->flush();
    }
    size_t listed = 0;
    for (auto _ : state) {
        auto volume = FFSFileSystem::open(image, "DH0", std::nullopt, true);
        listed = volume->listRecursive("").size();
        benchmark::DoNotOptimize(listed);
    }
    state.counters["entries"] = double(listed);
}
BENCHMARK(CardOpenAndList3000Files)->Unit(benchmark::kMillisecond);
