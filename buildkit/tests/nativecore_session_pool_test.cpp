/*
 * Checks that the pool keeps one open volume per partition name and flushes them in order. Callers
 * share a volume through the returned reference, so written data is visible to the next caller
 * before any flush. Flushing is a separate step that can fail halfway.
 */
#include <gtest/gtest.h>

#include "buildkit/nativecore/PartitionSessionPool.hpp"
#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
using namespace DiskKit;
using namespace OrvaneTesting;

namespace {

// A pure RDB image with three small formatted FFS partitions DH0, DH1, DH2.
std::filesystem::path threePartitionImage(const TempDir& dir) {
    const auto image = dir / "pool.hdf";
    DiskBuilder::build(image, 40LL * 516096,
                       DiskLayout::pureRDB({PartitionSpec{"DH0", 0x444F5303, 8, true, 0, 1},
                                            PartitionSpec{"DH1", 0x444F5303, 8, false, 0, 1},
                                            PartitionSpec{"DH2", 0x444F5303, 0, false, 0, 1}}));
    auto device = BlockDevice::open(image);
    const auto rdb = RigidDiskBlock::scan(*device, 0);
    // Building the disk only lays out the partitions. Each is formatted here from the block just
    // scanned, since the pool needs a file system to open.
    for (const auto& partition : rdb.partitionBlocks)
        FFSFormatter::format(*device, 0, FFSPartition::from(partition), {partition.driveName, {}});
    return image;
}

} // namespace

TEST(PartitionSessionPool, OneVolumePerExactNameAndFailuresCacheNothing) {
    TempDir dir;
    PartitionSessionPool pool(threePartitionImage(dir));
    pool.flushAll(); // empty pool: nothing to do
    auto& first = pool.session("DH0");
    EXPECT_EQ(&pool.session("DH0"), &first);
    EXPECT_EQ(pool.sessions().size(), 1u);

    for (const char* name : {"dh0", "DH9"}) {
        // The second attempt would succeed, or find an extra session, if the first failure had
        // left something in the pool. "dh0" fails although DH0 is open, as names must match
        // exactly.
        for (int attempt = 0; attempt < 2; ++attempt) {
            expectDiskError([&] { pool.session(name); });
            EXPECT_EQ(pool.sessions().size(), 1u) << name;
        }
    }

    // What one caller writes the next one sees through the same volume.
    first.writeFile("Hello", Bytes{'h', 'i'}, AmigaEntryMetadata{});
    EXPECT_EQ(pool.session("DH0").readFile("Hello"), (Bytes{'h', 'i'}));
}

TEST(PartitionSessionPool, FlushAllStopsAtTheFirstFailure) {
    TempDir dir;
    const auto image = threePartitionImage(dir);
    PartitionSessionPool pool(image);
    for (const char* name : {"DH0", "DH1", "DH2"})
        pool.session(name).writeFile("File", Bytes(3000, 1), AmigaEntryMetadata{});
    // The pool walks DH0, DH1, DH2; make DH1's device refuse writes.
    auto& dh1 = dynamic_cast<FFSFileSystem&>(pool.session("DH1"));
    // The hook sits on the device of the pooled volume itself, so the files written above are
    // already accepted and only the flush runs into it.
    dh1.device()->setWriteHook([](int64_t, int64_t) -> bool { throw std::runtime_error("write refused"); });
    EXPECT_THROW(pool.flushAll(), std::runtime_error);

    // Opens the image separately from the pool and so sees only what reached the file. A bitmap
    // that had to be rebuilt marks a volume that was written to but never flushed.
    auto bitmapValid = [&](const char* name) {
        return !FFSFileSystem::open(image, name, std::nullopt, true)->bitmapWasRebuilt();
    };
    EXPECT_TRUE(bitmapValid("DH0"));
    EXPECT_FALSE(bitmapValid("DH2")) << "DH2 comes after the failure and must not have been flushed";
    // A failed flush closes nothing: all three volumes stay in the pool.
    EXPECT_EQ(pool.sessions().size(), 3u);
}
