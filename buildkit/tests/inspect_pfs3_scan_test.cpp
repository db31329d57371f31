/*
 * Checks the scan that turns a PFS3 volume's bitmaps into runs of used sectors, on volumes built
 * in memory, on a fixture image and on a freshly formatted one. In each test metadataRuns comes
 * first, and dataRuns then needs the root it returned to find the index and bitmap blocks. Disk
 * access goes through a reader callback with byte offsets relative to the partition, which lets
 * the tests count reads, record them or return replies of the wrong length. For the two volumes on
 * disk, the sectors in the data runs must add up to the checker's count.
 */
#include "buildkit/inspect/PFS3UsedBlocks.hpp"

#include <gtest/gtest.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "diskkit/pfs3/PFS3BitmapBlock.hpp"
#include "diskkit/pfs3/PFS3IndexBlock.hpp"
#include "diskkit/pfs3/PFS3RootBlock.hpp"
#include <set>

#include "InspectCardHelpers.hpp"
#include "testing/Fixtures.hpp"
#include "testing/Pfs3Checker.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace BuildKit::PFS3UsedBlocks;
using DiskKit::Bytes;
using Runs = std::vector<BuildKit::PFS3UsedBlocks::Run>;

namespace {

constexpr int64_t sector = 512;

// A small PFS3 partition in memory: reserved area 2..99 in 1024-byte blocks, one bitmap index
// block at sector 10 and one bitmap block at sector 12; data sectors start at 100.
struct SmallVolume {
    int64_t totalSectors = 4000;
    DiskKit::PFS3RootBlock root;
    // A set bit means free, so an all-ones bitmap is an empty volume. The reserved area has 98
    // sectors, which make 49 blocks of 1024 bytes; the last 15 of these 64 bits stand for no
    // block.
    std::vector<uint32_t> reservedBitmap = std::vector<uint32_t>(2, 0xFFFFFFFF);
    // A 1024-byte bitmap block has room for 253 longs after its 12-byte header. They cover 8096
    // sectors, more than the 3900 data sectors of this volume, so a test can mark a bit that lies
    // past the end of the partition.
    std::vector<uint32_t> dataBitmap = std::vector<uint32_t>(253, 0xFFFFFFFF);
    uint16_t indexId = DiskKit::PFS3Id::bitmapIndex;
    uint16_t bitmapId = DiskKit::PFS3Id::bitmap;
    uint32_t bitmapBlockSector = 12;

    SmallVolume() {
        root.options = 0;
        root.firstReserved = 2;
        root.lastReserved = 99;
        root.reservedBlksize = 1024;
        root.rblkCluster = 4;
        root.idx[0] = 10;
    }

    // Clears the bit, because zero means used. Bit 0 is the top bit of the first long: bit 33 goes
    // to long 1 and is shifted by 31 - 1 = 30, the second bit from the top.
    void markUsed(std::vector<uint32_t>& bitmap, int64_t bit) {
        bitmap[size_t(bit / 32)] &= ~(uint32_t(1) << (31 - bit % 32));
    }

    // Builds a new image from the fields as they are now, so a later change to the volume shows
    // only in the next image. The fields are not checked, which lets the damage cases write
    // impossible roots.
    Bytes image() const {
        Bytes disk(size_t(totalSectors * sector), 0);
        const auto put = [&](const Bytes& block, int64_t at) {
            std::copy(block.begin(), block.end(), disk.begin() + at * sector);
        };
        put(root.encode(), 2);
        DiskKit::PFS3BitmapBlock reserved;
        reserved.bitmap = reservedBitmap;
        put(reserved.encode(512), 3);
        DiskKit::PFS3IndexBlock index(indexId, 0, 253);
        index.index[0] = bitmapBlockSector;
        put(index.encode(1024), 10);
        DiskKit::PFS3BitmapBlock bitmap;
        bitmap.bitmap = dataBitmap;
        Bytes bitmapBytes = bitmap.encode(1024);
        // The kind is overwritten in the encoded bytes, so that a test can give the block a wrong
        // one while the rest of it stays well formed.
        DiskKit::writeBE16(bitmapBytes, bitmapId, 0);
        // Lands at sector 12 whatever bitmapBlockSector says: changing that field moves only the
        // pointer in the index block.
        put(bitmapBytes, 12);
        return disk;
    }
};

// The reader keeps a reference to the image, so the image must outlive it. Readers given the same
// counter add up their calls. A request outside the image throws instead of being cut short.
ReadFunction readerOf(const Bytes& disk, int* calls = nullptr) {
    return [&disk, calls](int64_t offset, int64_t length) {
        if (calls)
            ++*calls;
        if (offset < 0 || offset + length > int64_t(disk.size()))
            throw std::runtime_error("read outside the partition");
        return Bytes(disk.begin() + offset, disk.begin() + offset + length);
    };
}

int64_t sectorsIn(const Runs& runs) {
    int64_t n = 0;
    for (const auto& r : runs)
        n += r.count;
    return n;
}

} // namespace

TEST(InspectPfs3Scan, MetadataAndDataRunsOfASmallVolume) {
    SmallVolume v;
    v.markUsed(v.reservedBitmap, 4);   // reserved block 4: sectors 10-11, the index block
    v.markUsed(v.reservedBitmap, 5);   // sectors 12-13, the bitmap block
    v.markUsed(v.reservedBitmap, 40);  // sectors 82-83
    for (int64_t b : {30, 31, 32, 33}) // one run across a long boundary
        v.markUsed(v.dataBitmap, b);
    v.markUsed(v.dataBitmap, 200);
    v.markUsed(v.dataBitmap, 3899); // sector 3999, the last one
    v.markUsed(v.dataBitmap, 3900); // sector 4000: past the partition
    const Bytes disk = v.image();

    const auto [root, metadata] = metadataRuns(readerOf(disk), sector, v.totalSectors);
    EXPECT_EQ(root.lastReserved, 99u);
    EXPECT_EQ(root.reservedBlockSize, 1024);
    // Boot area, root, reserved bitmap and root cluster: 2 + max(1 + 1, 4) sectors; then 10-13 and 82-83.
    EXPECT_EQ(metadata, (Runs{{0, 6}, {10, 4}, {82, 2}}));

    const auto data = dataRuns(root, v.totalSectors, readerOf(disk), sector);
    // Data bit b is sector 100 + b: bits 30 to 33 become 130 to 133, bit 200 becomes 300 and bit
    // 3899 becomes 3999. Bit 3900 gives no run although it is marked used.
    EXPECT_EQ(data, (Runs{{130, 4}, {300, 1}, {3999, 1}}));

    // The second argument is the widest gap that gets closed. The input may be unsorted, and a run
    // may lie inside another. Sectors 0-3 and 5-6 stay apart at 0 but become 0-6 at 1, with the
    // free sector 4 counted in.
    EXPECT_EQ(coalesce({{4, 2}, {0, 4}}, 0), (Runs{{0, 6}}));
    EXPECT_EQ(coalesce({{0, 4}, {5, 2}}, 0), (Runs{{0, 4}, {5, 2}}));
    EXPECT_EQ(coalesce({{0, 4}, {5, 2}}, 1), (Runs{{0, 7}}));
    EXPECT_EQ(coalesce({{0, 10}, {2, 3}}, 0), (Runs{{0, 10}}));
    EXPECT_TRUE(coalesce({}, 5).empty());
}

TEST(InspectPfs3Scan, SupermodeDecidesHowManyIndexSlotsCount) {
    SmallVolume v;
    v.totalSectors = 4000;
    v.root.idx[0] = 0;
    v.root.idx[7] = 10; // slot 7: only a supermode root has it
    // An index block points to 253 bitmap blocks of 253 longs each, so one slot covers 2,048,288
    // sectors.
    const int64_t perSlot = 253 * 253 * 32;
    // Slot 7 describes sectors far past the 4000 in memory; only the count says the partition
    // is that large, the reads stay in the reserved area.
    const int64_t totalSectors = 100 + 8 * perSlot;
    v.markUsed(v.dataBitmap, 0);
    const Bytes disk = v.image();
    const auto root = metadataRuns(readerOf(disk), sector, v.totalSectors).first;

    EXPECT_TRUE(dataRuns(root, totalSectors, readerOf(disk), sector).empty());
    // Only the option changes. Slot 7 now counts, and its first data bit is sector 100 + 7 *
    // 2,048,288 = 14,338,116.
    v.root.options = 0x80;
    const Bytes super = v.image();
    const auto superRoot = metadataRuns(readerOf(super), sector, v.totalSectors).first;
    EXPECT_TRUE(superRoot.supermode());
    EXPECT_EQ(dataRuns(superRoot, totalSectors, readerOf(super), sector), (Runs{{100 + 7 * perSlot, 1}}));
}

TEST(InspectPfs3Scan, DamagedOrForeignVolumesAreRefusedBeforeReadingFar) {
    struct Case {
        std::string name;
        std::function<void(SmallVolume&)> change;
        int64_t sectorSize;
        std::optional<std::string> damagedDetail; // nullopt: notPFS3
    };
    // Each entry changes one thing in an otherwise sound volume, some of them right at a limit:
    // lastReserved 4000 is one past the last sector, 3999, and an index block at 99 would also
    // take sector 100, one beyond the reserved area. In the sector size cases the image itself
    // stays a 512-byte one, and the answer must still be root block damage, not a foreign volume.
    const std::vector<Case> cases{
        {"PFS\\3 disk type", [](SmallVolume& v) { v.root.diskType = 0x50465303; }, 512, std::nullopt},
        {"AFS\\1 disk type", [](SmallVolume& v) { v.root.diskType = 0x41465301; }, 512, std::nullopt},
        {"reserved blocks of 512", [](SmallVolume& v) { v.root.reservedBlksize = 512; }, 512, "rootblock"},
        {"firstReserved 1", [](SmallVolume& v) { v.root.firstReserved = 1; }, 512, "rootblock"},
        {"lastReserved below first", [](SmallVolume& v) { v.root.lastReserved = 1; }, 512, "rootblock"},
        {"lastReserved 0xFFFFFFFF", [](SmallVolume& v) { v.root.lastReserved = 0xFFFFFFFF; }, 512,
         "rootblock"},
        {"reserved area past the end", [](SmallVolume& v) { v.root.lastReserved = 4000; }, 512, "rootblock"},
        {"sector size 8192", [](SmallVolume&) {}, 8192, "rootblock"},
        {"sector size 256", [](SmallVolume&) {}, 256, "rootblock"},
        {"sector size 768", [](SmallVolume&) {}, 768, "rootblock"},
        {"index block outside the reserved area", [](SmallVolume& v) { v.root.idx[0] = 3000; }, 512,
         "bitmap index 0"},
        {"index block straddling the reserved end", [](SmallVolume& v) { v.root.idx[0] = 99; }, 512,
         "bitmap index 0"},
        {"index block of the wrong kind", [](SmallVolume& v) { v.indexId = 0x4942; }, 512, "bitmap index 0"},
        {"bitmap block outside the reserved area", [](SmallVolume& v) { v.bitmapBlockSector = 0xFFFFFFF0; },
         512, "bitmap block 0"},
        {"bitmap block of the wrong kind", [](SmallVolume& v) { v.bitmapId = 0x4D49; }, 512,
         "bitmap block 0"},
    };
    for (const auto& c : cases) {
        SmallVolume v;
        v.markUsed(v.dataBitmap, 1);
        c.change(v);
        const Bytes disk = v.image();
        int calls = 0;
        // Either call may be the one that refuses. Only ReadError is caught, so another exception,
        // such as the reader's own runtime_error, would fail the test if it came through.
        try {
            const auto root = metadataRuns(readerOf(disk, &calls), c.sectorSize, v.totalSectors).first;
            dataRuns(root, v.totalSectors, readerOf(disk, &calls), c.sectorSize);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const PFS3UsedBlocks::ReadError& e) {
            EXPECT_EQ(e, c.damagedDetail ? PFS3UsedBlocks::ReadError::damaged(*c.damagedDetail)
                                         : PFS3UsedBlocks::ReadError::notPFS3())
                << c.name;
        }
        // The counter covers both calls: the refusal must come within four reads in total, however
        // far the damaged fields point.
        EXPECT_LE(calls, 4) << c.name;
    }
    EXPECT_STREQ(PFS3UsedBlocks::ReadError::damaged("rootblock").what(),
                 "The PFS3 volume looks damaged: rootblock");
    EXPECT_STREQ(PFS3UsedBlocks::ReadError::notPFS3().what(), "The partition is not a PFS3 volume.");
}

TEST(InspectPfs3Scan, AReplyOfTheWrongLengthIsDamageNotData) {
    SmallVolume v;
    const Bytes disk = v.image();
    // One byte too few and one too many: a long reply must be refused as well, not cut to size.
    for (const int64_t delta : {-1, 1}) {
        const ReadFunction wrong = [&](int64_t offset, int64_t length) {
            return Bytes(disk.begin() + offset, disk.begin() + offset + length + delta);
        };
        EXPECT_THROW(metadataRuns(wrong, sector, v.totalSectors), PFS3UsedBlocks::ReadError) << delta;
        // The root comes from a correct reader, so that dataRuns gets as far as its own reads and
        // has to notice the wrong length itself.
        const auto root = metadataRuns(readerOf(disk), sector, v.totalSectors).first;
        EXPECT_THROW(dataRuns(root, v.totalSectors, wrong, sector), PFS3UsedBlocks::ReadError) << delta;
    }
}

TEST(InspectPfs3Scan, HandlerWrittenVolumeAgreesWithTheChecker) {
    const auto path = OrvaneTesting::fixturePath("pfs3/pfs3-handler-written.hdf");
    DiskKit::BlockDevice device(path, 512, true);
    const auto rdb = DiskKit::RigidDiskBlock::scan(device, 0);
    ASSERT_EQ(rdb.partitionBlocks.size(), 1u);
    const auto range = rdb.partitionBlocks[0].deviceByteRange(0);
    const int64_t totalSectors = range.size() / 512;
    const ReadFunction read = [&](int64_t offset, int64_t length) {
        // The scan counts bytes from the start of the partition, the device from the start of the
        // disk.
        return device.read(range.start + offset, length);
    };

    const auto [root, metadata] = metadataRuns(read, 512, totalSectors);
    EXPECT_EQ(root.lastReserved, 833u);
    EXPECT_EQ(root.reservedBlockSize, 1024);
    const auto data = dataRuns(root, totalSectors, read, 512);
    const auto report = OrvaneTesting::checkPfs3Volume(device, range.start / 512, uint32_t(totalSectors));
    ASSERT_TRUE(report.ok()) << report.text();
    // Compares the number of sectors only, not where they lie.
    EXPECT_EQ(sectorsIn(data), int64_t(report.dataInUse));
    EXPECT_EQ(metadata.front().first, 0);
}

TEST(InspectPfs3ScanPeer, SupermodeVolumeOfOurFormatterIsWalkedPastFiveSlots) {
    OrvaneTesting::TempDir dir;
    const auto image = dir / "big.hdf";
    // With 1024-byte reserved blocks a slot covers about 1.05 GB, so 6,000,000,000 bytes need six
    // slots, one more than the five this test has to get past.
    InspectTesting::diskwright({"disk", "rdb-build", image.string(), "6000000000", "--part", "PDH0:PDS3"});
    InspectTesting::diskwright({"disk", "rdb-format", image.string(), "PDH0", "Big"});
    DiskKit::BlockDevice device(image, 512, true);
    const auto rdb = DiskKit::RigidDiskBlock::scan(device, 0);
    const auto range = rdb.partitionBlocks.at(0).deviceByteRange(0);
    const int64_t totalSectors = range.size() / 512;
    std::set<int64_t> readSectors;
    const ReadFunction read = [&](int64_t offset, int64_t length) {
        // Records only the sector where a request starts. The slot check below therefore needs
        // each index block to be read by a request that begins at it.
        readSectors.insert(offset / 512);
        return device.read(range.start + offset, length);
    };
    const auto root = metadataRuns(read, 512, totalSectors).first;
    ASSERT_TRUE(root.supermode());
    const auto slots =
        std::count_if(root.bitmapIndex.begin(), root.bitmapIndex.end(), [](uint32_t t) { return t != 0; });
    ASSERT_GT(slots, 5);
    const auto data = dataRuns(root, totalSectors, read, 512);
    for (size_t k = 0; k < 104; ++k)
        if (root.bitmapIndex[k] != 0)
            EXPECT_TRUE(readSectors.count(root.bitmapIndex[k])) << "slot " << k << " was not read";
    const auto report = OrvaneTesting::checkPfs3Volume(device, range.start / 512, uint32_t(totalSectors));
    ASSERT_TRUE(report.ok()) << report.text();
    EXPECT_EQ(sectorsIn(data), int64_t(report.dataInUse));
}
