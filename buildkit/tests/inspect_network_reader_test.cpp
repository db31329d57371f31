/*
 * Tests reading a disk over a link that can fail, with a local image playing the far end. Each
 * test builds a RemoteDisk and hands the Source it makes to readWithRetry, fill, save,
 * stageMetadata or narrowToUsed, then compares the bytes that arrive with the image, or the
 * recorded calls with exact lists of offsets and lengths. The tests that narrow an export stage
 * the metadata first, because narrowToUsed works from that staged copy, and clear the recorded
 * reads afterwards so that staging is not counted.
 */
#include "buildkit/inspect/NetworkDiskReader.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "InspectCardHelpers.hpp"
#include "buildkit/inspect/PFS3UsedBlocks.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/open/OpenAmigaVolume.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TreeListing.hpp"

using namespace BuildKit;
using namespace BuildKit::NetworkDiskReader;
using DiskKit::BlockDevice;
using DiskKit::Bytes;
using OrvaneTesting::entryNames;
using OrvaneTesting::TempDir;
using std::chrono::milliseconds;

namespace {

constexpr int64_t kNetworkMiB = 1024 * 1024;

// The disk of a networked Amiga, played by a local image: records every read, can fail or
// answer short on chosen calls, and runs its waits on a virtual clock.
struct RemoteDisk {
    explicit RemoteDisk(const std::filesystem::path& image) : device(image, 512, true) {}

    BlockDevice device;
    std::vector<std::pair<int64_t, int64_t>> reads;
    std::vector<milliseconds> waits;
    // Consulted before the image on each read, with a call number that starts at 0. Returned bytes
    // replace the answer, whatever their length; nullopt lets the real read go ahead; an exception
    // plays a failed link.
    std::function<std::optional<Bytes>(size_t call, int64_t offset, int64_t length)> fault;
    std::stop_source stop;

    // The callbacks capture `this`, so the RemoteDisk must outlive the Source and stay where it is
    // in memory.
    Source source() {
        Source s;
        s.read = [this](int64_t offset, int64_t length, std::stop_token) {
            // The number is taken before the call is recorded, and the call is recorded before the
            // fault runs, so failed attempts count in `reads` too.
            const size_t call = reads.size();
            reads.emplace_back(offset, length);
            if (fault)
                if (auto answer = fault(call, offset, length))
                    return *answer;
            return device.read(offset, length);
        };
        s.stop = stop.get_token();
        s.sleep = [this](milliseconds delay, std::stop_token token) {
            // Returns at once instead of sleeping, which keeps the retry tests fast. The delay is
            // noted before the token is checked, so a wait that ends in cancellation still appears
            // in `waits`.
            waits.push_back(delay);
            if (token.stop_requested())
                throw CancellationError();
        };
        return s;
    }
};

// Opens the image on its own, so fetching expected bytes adds nothing to a RemoteDisk's recorded
// reads.
Bytes fileBytes(const std::filesystem::path& path, int64_t offset, int64_t length) {
    BlockDevice device(path, 512, true);
    return device.read(offset, length);
}

// The waits between attempts, in order. Three waits separate four attempts, so a read gives up
// after its fourth failure.
const milliseconds s2{2000}, s5{5000}, s10{10000};

} // namespace

TEST(InspectNetworkReader, FailedAndShortChunksAreRetriedThenReported) {
    TempDir dir;
    const auto image = dir / "disk.img";
    OrvaneTesting::writeFile(image, OrvaneTesting::pseudoRandomBytes(size_t(3 * kNetworkMiB), 3));
    {
        RemoteDisk disk(image);
        // Calls 0, 1 and 2 fail and call 3 answers: the last permitted attempt still delivers the
        // data, after all three waits.
        disk.fault = [](size_t call, int64_t, int64_t) -> std::optional<Bytes> {
            if (call < 3)
                throw std::runtime_error("agent timed out");
            return std::nullopt;
        };
        EXPECT_EQ(readWithRetry(disk.source(), 4096, 512), fileBytes(image, 4096, 512));
        EXPECT_EQ(disk.waits, (std::vector<milliseconds>{s2, s5, s10}));
    }
    {
        RemoteDisk disk(image);
        disk.fault = [](size_t, int64_t, int64_t) -> std::optional<Bytes> {
            throw std::runtime_error("gone");
        };
        // Once the attempts are used up, the source's own exception type comes out, and no wait
        // follows the fourth failure.
        EXPECT_THROW(readWithRetry(disk.source(), 0, 512), std::runtime_error);
        EXPECT_EQ(disk.reads.size(), 4u);
        EXPECT_EQ(disk.waits, (std::vector<milliseconds>{s2, s5, s10}));
    }
    {
        // Too short and too long answers are failed attempts, never data.
        RemoteDisk disk(image);
        // For a request of 1048576 bytes the first answer has 1048476 and the second 1049088; the
        // third is exact. Two rejected answers therefore cost the first two waits.
        disk.fault = [&](size_t call, int64_t offset, int64_t length) -> std::optional<Bytes> {
            if (call == 0)
                return fileBytes(image, offset, length - 100);
            if (call == 1)
                return fileBytes(image, offset, length + 512);
            return std::nullopt;
        };
        EXPECT_EQ(readWithRetry(disk.source(), kNetworkMiB, kNetworkMiB),
                  fileBytes(image, kNetworkMiB, kNetworkMiB));
        EXPECT_EQ(disk.waits, (std::vector<milliseconds>{s2, s5}));
        // Each answer holds 512 of the 1024 bytes. The source never throws here, so the reader has
        // to raise an error of its own, an AmigaDiskError.
        RemoteDisk always(image);
        always.fault = [&](size_t, int64_t offset, int64_t length) -> std::optional<Bytes> {
            return fileBytes(image, offset, length / 2);
        };
        EXPECT_THROW(readWithRetry(always.source(), 0, 1024), DiskKit::AmigaDiskError);
    }
    {
        // A cancelled read is not retried; a stop during a wait ends it.
        RemoteDisk disk(image);
        disk.fault = [](size_t, int64_t, int64_t) -> std::optional<Bytes> { throw CancellationError(); };
        EXPECT_THROW(readWithRetry(disk.source(), 0, 512), CancellationError);
        EXPECT_TRUE(disk.waits.empty());
        RemoteDisk stopping(image);
        // The stop arrives during the read, which then fails with an ordinary error. The caller
        // must see the cancellation rather than "gone", and no second read may start.
        stopping.fault = [&](size_t, int64_t, int64_t) -> std::optional<Bytes> {
            stopping.stop.request_stop();
            throw std::runtime_error("gone");
        };
        EXPECT_THROW(readWithRetry(stopping.source(), 0, 512), CancellationError);
        EXPECT_EQ(stopping.reads.size(), 1u);
    }
}

TEST(InspectNetworkReader, FillReadsMegabyteChunksAndSkipsZeroChunks) {
    TempDir dir;
    const auto image = dir.sparseImage("disk.img", 8 * kNetworkMiB);
    {
        BlockDevice writer(image, 512, false);
        // Random data fills 3 MiB to 4 MiB; the rest of the image is a hole that reads as zeros.
        writer.write(OrvaneTesting::pseudoRandomBytes(size_t(kNetworkMiB), 9), 3 * kNetworkMiB);
    }
    RemoteDisk disk(image);
    const auto local = dir.sparseImage("local.img", 8 * kNetworkMiB);
    std::vector<std::pair<int64_t, int64_t>> progress;
    // The region is 2.5 MiB long and starts at 2 MiB, so it splits into chunks of 1, 1 and 0.5
    // MiB, of which only the middle one holds data. The target file exists at full size
    // beforehand, because fill does not create it.
    fill(local, {{2 * kNetworkMiB, 2621440}}, 0, disk.source(), [&](int64_t done, int64_t total) {
        progress.emplace_back(done, total);
        return true;
    });
    EXPECT_EQ(disk.reads, (std::vector<std::pair<int64_t, int64_t>>{{2 * kNetworkMiB, kNetworkMiB},
                                                                    {3 * kNetworkMiB, kNetworkMiB},
                                                                    {4 * kNetworkMiB, kNetworkMiB / 2}}));
    // Progress is the running sum of bytes handled against the region's total. Chunks of zeros
    // count as well, so the last call reaches 2621440 of 2621440.
    EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{
                            {kNetworkMiB, 2621440}, {2 * kNetworkMiB, 2621440}, {2621440, 2621440}}));
    EXPECT_EQ(fileBytes(local, 3 * kNetworkMiB, kNetworkMiB), fileBytes(image, 3 * kNetworkMiB, kNetworkMiB));
    // Of the 2.5 MiB read, just the 1 MiB of data may take up space; writing the zero chunks too
    // would exceed this limit. The extra 64 KiB is slack for the file system.
    EXPECT_LE(OrvaneTesting::allocatedBytes(local), kNetworkMiB + 64 * 1024);

    // With a base, disk offset `base` lands at file offset 0; a stop before a chunk cancels.
    const auto based = dir.sparseImage("based.img", 2 * kNetworkMiB);
    // The last argument is an empty progress callback, which fill accepts.
    fill(based, {{3 * kNetworkMiB, kNetworkMiB}}, 3 * kNetworkMiB, disk.source(), {});
    EXPECT_EQ(fileBytes(based, 0, kNetworkMiB), fileBytes(image, 3 * kNetworkMiB, kNetworkMiB));
    // A stop source cannot be reset, so this disk stays cancelled; the next check builds a fresh
    // RemoteDisk. That temporary lives until the end of the full expression, long enough for the
    // callbacks pointing into it.
    disk.stop.request_stop();
    EXPECT_THROW(fill(based, {{3 * kNetworkMiB, kNetworkMiB}}, 3 * kNetworkMiB, disk.source(), {}),
                 CancellationError);
    EXPECT_THROW(fill(dir / "absent.img", {{0, 512}}, 0, RemoteDisk(image).source(), {}),
                 DiskKit::AmigaDiskError);
}

TEST(InspectNetworkReader, SaveReplacesOnlyOnSuccess) {
    TempDir dir;
    const auto image = dir / "disk.img";
    OrvaneTesting::writeFile(image, OrvaneTesting::pseudoRandomBytes(size_t(3 * kNetworkMiB), 4));
    const auto target = dir / "out.img";
    OrvaneTesting::writeText(target, "old image");
    // One region, then the disk offset that becomes file offset 0, then the size of the output:
    // the last 2 MiB of the 3 MiB image become a 2 MiB file.
    const ExportPlan plan{{{kNetworkMiB, 2 * kNetworkMiB}}, kNetworkMiB, 2 * kNetworkMiB};
    {
        RemoteDisk disk(image);
        // Returning false from the progress callback abandons the save. It is called after the
        // first chunk, so exactly one read has happened by then.
        EXPECT_THROW(save(disk.source(), plan, target, [](int64_t, int64_t) { return false; }),
                     CardImageReader::ReadError);
        EXPECT_EQ(disk.reads.size(), 1u);
    }
    {
        RemoteDisk disk(image);
        // Chunk one arrives and every later call fails, so the save breaks off when part of the
        // output has already been fetched.
        disk.fault = [](size_t call, int64_t, int64_t) -> std::optional<Bytes> {
            if (call >= 1)
                throw std::runtime_error("link lost");
            return std::nullopt;
        };
        EXPECT_THROW(save(disk.source(), plan, target, {}), std::runtime_error);
    }
    // After both failed saves the target must still hold its old bytes, and the directory listing
    // shows that no partial file is left beside it.
    EXPECT_EQ(OrvaneTesting::readFile(target), (Bytes{'o', 'l', 'd', ' ', 'i', 'm', 'a', 'g', 'e'}));
    EXPECT_EQ(entryNames(dir.path()), (std::set<std::string>{"disk.img", "out.img"}));

    RemoteDisk disk(image);
    save(disk.source(), plan, target, {});
    EXPECT_EQ(OrvaneTesting::readFile(target), fileBytes(image, kNetworkMiB, 2 * kNetworkMiB));
    std::filesystem::create_directory(dir / "folder");
    // A directory as target is refused, and it must survive the attempt.
    EXPECT_THROW(save(disk.source(), plan, dir / "folder", {}), DiskKit::AmigaDiskError);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

TEST(InspectNetworkReaderPeer, StagingReadsTheFirstMegabyteAndEachRdbArea) {
    TempDir dir;
    {
        // Empty disk: an empty staged copy and no read at all.
        const auto empty = dir.sparseImage("empty.img", 0);
        RemoteDisk disk(empty);
        stageMetadata(disk.source(), 0, dir / "staged-empty.img");
        EXPECT_TRUE(disk.reads.empty());
        EXPECT_EQ(std::filesystem::file_size(dir / "staged-empty.img"), 0u);
    }
    {
        // A pure RDB disk whose RDB area is 2 MiB (32 sectors, 64 heads, loCylinder 2).
        const auto hdf = InspectTesting::sparseCopy(OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf"),
                                                    dir / "big-rdb.hdf");
        {
            BlockDevice device(hdf, 512, false);
            auto rdb = DiskKit::RigidDiskBlock::scan(device, 0);
            // 32 sectors times 64 heads times 2 cylinders is 4096 blocks of 512 bytes, or 2 MiB.
            // The area thus reaches past the first megabyte, and one read cannot cover it.
            rdb.sectors = 32;
            rdb.heads = 64;
            rdb.loCylinder = 2;
            // The existing list pointers are passed back in, so the partition and file system
            // lists stay linked while the geometry changes.
            device.write(rdb.serialize(rdb.partitionList, rdb.fileSysHdrList, rdb.rdbBlockHi), 0);
        }
        RemoteDisk disk(hdf);
        const int64_t size = disk.device.size();
        stageMetadata(disk.source(), size, dir / "staged.img");
        // The first read looks for the partition table. The RDB area is then fetched from its own
        // start in megabyte chunks, which is why offset 0 appears twice.
        EXPECT_EQ(disk.reads, (std::vector<std::pair<int64_t, int64_t>>{
                                  {0, kNetworkMiB}, {0, kNetworkMiB}, {kNetworkMiB, kNetworkMiB}}));
        EXPECT_EQ(fileBytes(dir / "staged.img", 0, 2 * kNetworkMiB), fileBytes(hdf, 0, 2 * kNetworkMiB));
        // The staged copy has the full size of the disk, so disk offsets apply to it unchanged.
        EXPECT_EQ(std::filesystem::file_size(dir / "staged.img"), uint64_t(size));
    }
    {
        const auto card = InspectTesting::makeTwoSliceCard(dir.path());
        RemoteDisk disk(card.path);
        stageMetadata(disk.source(), card.size, dir / "staged-card.img");
        const int64_t second = card.secondLBA * 512;
        // The first slice starts at block 2048, which is byte 1048576, directly after the first
        // read. Each slice's RDB area is covered by a single megabyte here.
        EXPECT_EQ(disk.reads, (std::vector<std::pair<int64_t, int64_t>>{
                                  {0, kNetworkMiB}, {2048 * 512, kNetworkMiB}, {second, kNetworkMiB}}));
        EXPECT_EQ(fileBytes(dir / "staged-card.img", second, kNetworkMiB),
                  fileBytes(card.path, second, kNetworkMiB));
        // Nothing beyond the metadata was read: the rest of the first slice is a hole.
        EXPECT_EQ(fileBytes(dir / "staged-card.img", 2048 * 512 + kNetworkMiB, 4096), Bytes(4096, 0));
        // The card does hold data in this range, so the zeros found in the staged copy mean that
        // it was not fetched, not that the source was empty.
        EXPECT_NE(fileBytes(card.path, 2048 * 512 + kNetworkMiB, 1032192), Bytes(1032192, 0));
    }
}

TEST(InspectNetworkReaderPeer, PfsPartitionIsCopiedAsItsUsedBlocksOnly) {
    TempDir dir;
    const auto fixture = OrvaneTesting::fixturePath("pfs3/pfs3-handler-written.hdf");
    RemoteDisk disk(fixture);
    const int64_t size = disk.device.size();
    const auto staged = dir / "staged.img";
    stageMetadata(disk.source(), size, staged);

    const auto rdb = DiskKit::RigidDiskBlock::scan(disk.device, 0);
    const auto pdh0 = rdb.partitionBlocks.at(0).deviceByteRange(0);
    // The used sectors as the scan sees them on the local file.
    const PFS3UsedBlocks::ReadFunction local = [&](int64_t offset, int64_t length) {
        return disk.device.read(pdh0.start + offset, length);
    };
    const int64_t sectors = pdh0.size() / 512;
    auto [root, used] = PFS3UsedBlocks::metadataRuns(local, 512, sectors);
    // The data scan needs the root returned by the metadata scan, so the order is fixed. Both
    // results are merged, because a read of either kind is legitimate below.
    const auto data = PFS3UsedBlocks::dataRuns(root, sectors, local, 512);
    used.insert(used.end(), data.begin(), data.end());
    const auto usedRuns = PFS3UsedBlocks::coalesce(used, 0);
    const auto isUsed = [&](int64_t sectorNumber) {
        return std::any_of(usedRuns.begin(), usedRuns.end(), [&](const PFS3UsedBlocks::Run& r) {
            return sectorNumber >= r.first && sectorNumber < r.first + r.count;
        });
    };

    // From here on the list collects the reads of the narrowing scan and of the save, and both are
    // judged in the loop below.
    disk.reads.clear();
    const auto plan = CardImageReader::ExportPlan{{{0, size}}, 0, size};
    const auto narrowed = narrowToUsed(plan.regions, staged, disk.source());
    // A scan that failed would hand back the single whole region, so more than one region proves
    // that narrowing took place.
    ASSERT_GT(narrowed.size(), 1u);
    const auto out = dir / "saved.hdf";
    save(disk.source(), {narrowed, 0, size}, out, {});

    // Every read that touches PDH0 starts at a used sector, and the reads into PDH0 stay far
    // below its size: free space was not fetched.
    int64_t readInside = 0;
    for (const auto& [offset, length] : disk.reads) {
        // Clips the read to the partition; an empty overlap means that the read belongs to another
        // part of the disk.
        const int64_t from = std::max(offset, pdh0.start), to = std::min(offset + length, pdh0.end);
        if (from >= to)
            continue;
        readInside += to - from;
        EXPECT_TRUE(isUsed((from - pdh0.start) / 512)) << offset;
    }
    EXPECT_LT(readInside, pdh0.size() * 3 / 4);

    // Opening the saved image and hashing its files shows that no block the volume needs was
    // dropped along with the free space.
    auto volume = DiskKit::openAmigaVolume(out, "PDH0", std::nullopt, true);
    int files = 0;
    for (const auto& row : OrvaneTesting::manifestEntries("pfs3/pfs3-handler-written.hdf")) {
        if (row.container != "PDH0" || row.type != "file")
            continue;
        ++files;
        EXPECT_EQ(OrvaneTesting::sha256Hex(volume->readFile(row.path)), row.sha256) << row.path;
    }
    // Guards against a loop that matched no manifest rows and so checked nothing.
    EXPECT_EQ(files, 279);
}

TEST(InspectNetworkReader, NarrowingLeavesOtherFilesystemsAndOutsidePartitionsAlone) {
    TempDir dir;
    const auto hdf = OrvaneTesting::fixturePath("amiga/hdf-rdb-2part.hdf");
    RemoteDisk disk(hdf);
    const auto staged = dir / "staged.img";
    stageMetadata(disk.source(), disk.device.size(), staged);
    disk.reads.clear();
    // Out of order, overlapping and running past the end on purpose. The first 1000 bytes and the
    // 2000 from offset 500 join into 0 to 2500, and the last region is cut at the disk size:
    // 5160960 - 5000000 = 160960.
    const std::vector<Region> wanted{{600000, 100}, {0, 1000}, {500, 2000}, {5000000, 999999}};
    EXPECT_EQ(narrowToUsed(wanted, staged, disk.source()),
              (std::vector<Region>{{0, 2500}, {600000, 100}, {5000000, 160960}}));
    // The partition table comes from the staged copy and neither partition is PFS3, so the remote
    // disk is not needed at all.
    EXPECT_TRUE(disk.reads.empty());

    // A PFS3 partition outside every region is not scanned.
    RemoteDisk pfs(OrvaneTesting::fixturePath("pfs3/pfs3-handler-written.hdf"));
    stageMetadata(pfs.source(), pfs.device.size(), dir / "pfs-staged.img");
    pfs.reads.clear();
    EXPECT_EQ(narrowToUsed({{0, 4096}}, dir / "pfs-staged.img", pfs.source()),
              (std::vector<Region>{{0, 4096}}));
    EXPECT_TRUE(pfs.reads.empty());

    // A scan that fails (here: the disk stops answering) leaves the partition whole.
    pfs.fault = [](size_t, int64_t, int64_t) -> std::optional<Bytes> { throw std::runtime_error("gone"); };
    const int64_t size = pfs.device.size();
    EXPECT_EQ(narrowToUsed({{0, size}}, dir / "pfs-staged.img", pfs.source()),
              (std::vector<Region>{{0, size}}));
}
