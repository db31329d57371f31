// Which writes are flushed to the disk: everything but what is scratch while it is marked so.

#include <gtest/gtest.h>

#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/HostIO.hpp"
#include "diskkit/device/ScratchPaths.hpp"
#include "diskkit/formats/HostFile.hpp"
#include "diskkit/partitions/DiskBuilder.hpp"
#include "diskkit/partitions/RigidDiskBlock.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

uint64_t flushesOfADeviceWrite(const fs::path& image) {
    const uint64_t before = HostIO::flushesSoFar();
    auto device = BlockDevice::open(image, 512, false);
    device->writeBlock(Bytes(512, 0x5A), 3);
    device->sync();
    return HostIO::flushesSoFar() - before;
}

uint64_t flushesOfAFileReplacement(const fs::path& file) {
    const uint64_t before = HostIO::flushesSoFar();
    writeHostFileAtomically(file, Bytes{1, 2, 3});
    return HostIO::flushesSoFar() - before;
}

} // namespace

TEST(ScratchPaths, OnlyWhatIsMarkedAndLiesUnderItIsScratch) {
    TempDir dir;
    const ScratchPath stage(dir / "stage");
    struct Case {
        fs::path path;
        bool scratch;
    } cases[] = {
        {dir / "stage", true},
        {dir / "stage" / "C" / "Dir", true},
        {dir / "stage" / "C" / ".." / "S", true},
        {dir.path() / "stage/", true},
        {dir / "stage2", false}, // a name that only begins like it
        {dir / "stage" / ".." / "other", false},
        {dir.path(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isScratchPath(c.path), c.scratch) << c.path;
    {
        const ScratchPath image(dir / "work.hdf");
        EXPECT_TRUE(isScratchPath(dir / "work.hdf"));
    }
    EXPECT_FALSE(isScratchPath(dir / "work.hdf"));
}

// A build edits its working image thousands of times; each flush makes it wait for the disk. The
// image is flushed once, as a whole, when it is finished; any other file keeps every flush.
TEST(ScratchPaths, WritesToScratchAreNotFlushedAndAllOthersAre) {
    TempDir dir;
    const fs::path kept = dir.sparseImage("kept.hdf", 1 << 20);
    const fs::path working = dir.sparseImage("working.hdf", 1 << 20);
    fs::create_directories(dir / "stage");

    EXPECT_EQ(flushesOfADeviceWrite(kept), 1u);
    EXPECT_EQ(flushesOfAFileReplacement(dir / "note.txt"), 2u); // the file, then its folder
    {
        const ScratchPath image(working);
        const ScratchPath stage(dir / "stage");
        EXPECT_EQ(flushesOfADeviceWrite(working), 0u);
        EXPECT_EQ(flushesOfAFileReplacement(dir / "stage" / "icon.info"), 0u);
        EXPECT_EQ(flushesOfADeviceWrite(kept), 1u);
        EXPECT_EQ(flushesOfAFileReplacement(dir / "note.txt"), 2u);
    }
    // Once no longer scratch (the build is done with it), a device opened on it flushes again.
    EXPECT_EQ(flushesOfADeviceWrite(working), 1u);

    // What was written without a flush is all there.
    auto device = BlockDevice::open(working, 512, true);
    EXPECT_EQ(device->readBlock(3), Bytes(512, 0x5A));
    EXPECT_EQ(*readHostFile(dir / "stage" / "icon.info"), (Bytes{1, 2, 3}));
}

// A build makes its working image by building a disk under a hidden name beside it and renaming
// that into its place, then writes megabytes into it with write-back started on the way: none of
// that waits for the disk while the image is scratch, and all of it does for a kept image.
TEST(ScratchPaths, ADiskBuiltAndWrittenBackAsScratchIsNeverFlushed) {
    TempDir dir;
    constexpr int64_t size = 64 << 20;
    const auto buildAndWrite = [&](const fs::path& image) {
        const uint64_t before = HostIO::flushesSoFar();
        DiskBuilder::build(image, size, DiskLayout::pureRDB({PartitionSpec{"DH0", 0x444F5303, 0}}));
        auto device = BlockDevice::open(image, 512, false);
        const Bytes chunk(1 << 20, 0xA5);
        for (int64_t at = 8 << 20; at < (12 << 20); at += int64_t(chunk.size())) {
            device->write(chunk, at);
            device->startWriteBack(at, int64_t(chunk.size()));
        }
        device->sync();
        return HostIO::flushesSoFar() - before;
    };

    EXPECT_GE(buildAndWrite(dir / "kept.hdf"), 3u); // the disk, its folder, the written megabytes
    {
        const ScratchPath working(dir / "working.hdf");
        EXPECT_EQ(buildAndWrite(dir / "working.hdf"), 0u);
    }
    // The unflushed image is whole: its disk and what was written into it.
    auto device = BlockDevice::open(dir / "working.hdf", 512, true);
    EXPECT_EQ(RigidDiskBlock::parse(device->readBlock(0)).partitionList, 3u);
    EXPECT_EQ(device->read(11 << 20, 512), Bytes(512, 0xA5));
    EXPECT_EQ(fs::file_size(dir / "working.hdf"), uint64_t(size));
}
