/*
 * Times previews of three inputs: a large packed picture, a large block of random bytes and a
 * whole card image with two file systems on it. The first two are built in memory and handed to
 * AmigaPreviewRenderer; the card is built on disk with the project's own formatters and volumes,
 * then read by path through PreviewContainerLister. All building happens ahead of the timed loops.
 */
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
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/KnownDosType.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/preview/PreviewContainerLister.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;

namespace {

// Appends one IFF chunk: four ID characters, the length as a big-endian 32-bit number, the body,
// and a zero byte if the body is odd. The length leaves out that pad byte: a 5-byte body is stored
// with length 5 but takes 4 + 4 + 5 + 1 = 14 bytes. A reader that finds no pad would lose its
// place at the next chunk.
void chunk(Bytes& out, const char* id, const Bytes& body) {
    out.insert(out.end(), id, id + 4);
    Bytes size(4);
    writeBE32(size, uint32_t(body.size()), 0);
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2)
        out.push_back(0);
}

// A 1920 x 1080, 8-plane ILBM with a 256-colour palette and ByteRun1 rows.
Bytes bigIlbm() {
    const uint16_t width = 1920, height = 1080;
    const uint8_t planes = 8;
    // The picture header has a fixed size of 20 bytes. Fields not set below stay zero: the
    // position, the masking mode and the transparent colour.
    Bytes bmhd(20, 0);
    writeBE16(bmhd, width, 0);
    writeBE16(bmhd, height, 2);
    bmhd[8] = planes;
    bmhd[10] = 1; // ByteRun1
    // Pixel aspect 10:11, then the page size, here equal to the picture's.
    bmhd[14] = 10;
    bmhd[15] = 11;
    writeBE16(bmhd, width, 16);
    writeBE16(bmhd, height, 18);
    // Three bytes per colour. The product wraps at 256: byte 7 is 259 and becomes 3.
    Bytes cmap(256 * 3);
    for (size_t i = 0; i < cmap.size(); ++i)
        cmap[i] = uint8_t(i * 37);
    // 240 bytes. ILBM rows are padded to whole 16-bit words, which this width needs no extra bytes
    // for; one that is no multiple of 16 would.
    const size_t rowBytes = width / 8;
    // Enough noise for 64 lines of 8 planes, 122,880 bytes; the picture repeats it every 64 lines.
    const Bytes noise = OrvaneTesting::pseudoRandomBytes(rowBytes * planes * 64, 11);
    Bytes body;
    for (size_t y = 0; y < height; ++y)
        for (size_t p = 0; p < planes; ++p) {
            const uint8_t* row = noise.data() + ((y % 64) * planes + p) * rowBytes;
            // Half of each row a literal run, half a repeat, as drawn pictures pack.
            body.push_back(uint8_t(rowBytes / 2 - 1));
            // The length byte just written is 119. ByteRun1 reads 0 to 127 as that number plus one
            // literal bytes, so half a row may be at most 128 bytes long.
            body.insert(body.end(), row, row + rowBytes / 2);
            // A repeat of n bytes is stored as 257 - n, at most 128 at a time. The 120 bytes left
            // here take one step: 137, or -119 as a signed byte, followed by the value. A
            // remainder of 1 would give 0, a literal run of one byte, which unpacks to the same
            // thing.
            for (size_t left = rowBytes / 2; left > 0;) {
                const size_t n = std::min<size_t>(left, 128);
                body.push_back(uint8_t(257 - n));
                body.push_back(row[0]);
                left -= n;
            }
        }
    // The form type comes first and without a length of its own; BMHD and CMAP have to stand
    // before BODY.
    Bytes form;
    form.insert(form.end(), {'I', 'L', 'B', 'M'});
    chunk(form, "BMHD", bmhd);
    chunk(form, "CMAP", cmap);
    chunk(form, "BODY", body);
    Bytes file;
    chunk(file, "FORM", form);
    return file;
}

} // namespace

static void IlbmPreview1920x1080x8(benchmark::State& state) {
    const Bytes file = bigIlbm();
    for (auto _ : state) {
        auto result = AmigaPreviewRenderer::render("picture.iff", file);
        // Without this check a file that was turned down early would be reported as a very fast
        // decode.
        if (result.kind != PreviewResult::Kind::bitmap) {
            state.SkipWithError("not decoded as a picture");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    // The rate is per packed file byte, not per decoded pixel byte.
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}
BENCHMARK(IlbmPreview1920x1080x8)->Unit(benchmark::kMillisecond);

// Preview of a 64 MB file that is no picture and no text (the hex-dump path).
static void Preview64MBBinaryFile(benchmark::State& state) {
    const Bytes file = OrvaneTesting::pseudoRandomBytes(64 << 20, 12);
    for (auto _ : state)
        benchmark::DoNotOptimize(AmigaPreviewRenderer::render("data.bin", file));
    state.SetBytesProcessed(state.iterations() * int64_t(file.size()));
}
BENCHMARK(Preview64MBBinaryFile)->Unit(benchmark::kMillisecond);

// A 2 GiB sparse card: a FAT32 boot partition of 256 MiB holding 1,000 files and an FFS
// partition holding 5,000 files in 50 folders; inspected as the Finder preview does (6,000
// entries, depth 12). The image is built once; the timed runs read it warm.
static void InspectLargeCard(benchmark::State& state) {
    OrvaneTesting::TempDir dir;
    const auto image = dir / "card.img";
    // Counted in 512-byte sectors: the FAT partition starts at 1 MiB and the RDB area follows it
    // directly at sector 526,336.
    constexpr uint32_t fatStart = 2048, fatSectors = 524288, rdbStart = fatStart + fatSectors;
    DiskBuilder::build(image, int64_t(2) << 30,
                       DiskLayout::mbrPlusRDB(fatStart, fatSectors, rdbStart,
                                              {PartitionSpec{"DH0", KnownDosType::dos3, 0, true, 0}}));
    auto device = BlockDevice::open(image);
    FAT32Formatter::format(device, int64_t(fatStart) * 512, int64_t(fatSectors) * 512, "BOOT",
                           std::chrono::system_clock::now(), std::nullopt, 63, 255, 2048);
    {
        FAT32Volume fat(device, int64_t(fatStart) * 512, int64_t(fatSectors) * 512);
        const Bytes small = OrvaneTesting::pseudoRandomBytes(300, 1);
        for (int d = 0; d < 10; ++d) {
            fat.makeDirectory(std::vector<std::string>{"dir" + std::to_string(d)});
            for (int f = 0; f < 100; ++f)
                fat.writeFile(small,
                              {"dir" + std::to_string(d), "file number " + std::to_string(f) + ".txt"});
        }
    }
    // The partition's place is taken from the RDB found on the card. The same rdbStart goes to the
    // scan, the formatter and the file system, since all of them need the same base.
    const RigidDiskBlock rdb = RigidDiskBlock::scan(*device, rdbStart);
    const FFSPartition partition = FFSPartition::from(rdb.partitionBlocks.at(0));
    FFSFormatter::format(*device, rdbStart, partition, {"Work", std::chrono::system_clock::now()});
    {
        FFSFileSystem ffs(device, rdbStart, partition);
        // Writes are batched from here on, and the flush at the end of the block completes them
        // before the image is read.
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
    // Gives up this function's hold on the image; the timed call gets only the path.
    device.reset();
    for (auto _ : state) {
        // The card holds 1,010 files and folders on the FAT side and 5,050 on the FFS side, 6,060
        // in all, slightly more than the limit given here.
        auto info = PreviewContainerLister::inspect(image, 6000, 12);
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(InspectLargeCard)->Unit(benchmark::kMillisecond);
