// A tree copy's progress moves while one large file is read, not only when it ends, whichever
// filesystem takes it, and the bytes that arrive are the file's.

#include <gtest/gtest.h>

#include <algorithm>

#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/pfs3/PFS3Formatter.hpp"
#include "diskkit/pfs3/PFS3Volume.hpp"
#include "diskkit/tests/FfsVolumeFixture.hpp"
#include "diskkit/volume/AmigaVolumeCopy.hpp"
#include "diskkit/volume/CountingCopySource.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using namespace OrvaneTesting;
namespace fs = std::filesystem;

namespace {

// 128 cylinders of 128 blocks make 16384 sectors, an 8 MiB image at 512 bytes each. The volume has
// to hold a file of a little over three progress steps, so a larger step may need more cylinders.
constexpr uint32_t progressPfs3Cylinders = 128;
constexpr uint32_t progressPfs3BlocksPerCylinder = 32 * 4;

struct CopyTarget {
    const char* name;
    // Writes and formats an image under dir, then returns a volume opened on it. The image name is
    // fixed for each filesystem, so a second call with the same folder would write over the first
    // image.
    std::function<std::shared_ptr<AmigaVolumeOperations>(const fs::path& dir)> make;
};

std::shared_ptr<AmigaVolumeOperations> freshFfsVolume(const fs::path& dir) {
    const FFSPartition partition = FfsTestSupport::testPartition(0x444F5303, 256, 64);
    const fs::path image = dir / "ffs.hdf";
    // 256 * 64 blocks of 512 bytes, the same 256 and 64 given to testPartition; change them
    // together or image and partition no longer agree.
    writeFile(image, Bytes(size_t{256} * 64 * 512, 0));
    // clock-ok: a timestamp written into the new volume
    FFSFormatter::format(*BlockDevice::open(image), 0, partition, {"Copy", std::chrono::system_clock::now()});
    return std::make_shared<FFSFileSystem>(BlockDevice::open(image), 0, partition);
}

std::shared_ptr<AmigaVolumeOperations> freshPfs3Volume(const fs::path& dir) {
    const fs::path image = dir / "pfs3.hdf";
    const uint32_t sectors = progressPfs3Cylinders * progressPfs3BlocksPerCylinder;
    writeFile(image, Bytes(size_t{sectors} * 512, 0));
    // 32 and 4 are the factors of progressPfs3BlocksPerCylinder and must change with it. The
    // cylinder range is inclusive, 0 to 127, while the volume below is opened with the full count
    // of 16384 sectors.
    PFS3Formatter::format(BlockDevice::open(image), 0, 32, 4, 0, progressPfs3Cylinders - 1, 30, {"Copy", {}});
    return std::make_shared<PFS3Volume>(BlockDevice::open(image), 0, sectors);
}

} // namespace

TEST(VolumeCopyProgress, BytesMoveWhileOneLargeFileIsRead) {
    const CopyTarget filesystems[] = {{"FFS", freshFfsVolume}, {"PFS3", freshPfs3Volume}};
    // Several reporting steps and a part of one: the figure must move before the file ends.
    const Bytes big = pseudoRandomBytes(static_cast<size_t>(3 * kCopyReadProgressStep + 12345), 7);
    const auto size = static_cast<int64_t>(big.size());
    TempDir host;
    fs::create_directories(host / "tree");
    writeFile(host / "tree" / "Big", big);

    for (const auto& filesystem : filesystems) {
        SCOPED_TRACE(filesystem.name);
        TempDir dir;
        auto volume = filesystem.make(dir.path());
        // Declared before the source, whose callback keeps a reference to it and appends a copy of
        // each report.
        std::vector<CopySourceProgress> told;
        auto source = countingCopySource(hostCopySource(host / "tree", std::nullopt),
                                         [&](const CopySourceProgress& done) { told.push_back(done); });
        volume->copyFromSource(*source, "T", false);
        volume->flush();

        ASSERT_FALSE(told.empty());
        int64_t withinFile = 0;
        int64_t last = 0;
        for (const CopySourceProgress& done : told) {
            EXPECT_GE(done.bytes, last) << "the figure went back";
            EXPECT_LE(done.bytes, size) << "more told than the file holds";
            last = done.bytes;
            // The tree holds one file, so a file count of 0 marks a report made before that file
            // was finished. Such a report must lie strictly between 0 and the full size; the
            // closing one, with a count of 1, may equal it.
            if (done.files == 0) {
                EXPECT_GT(done.bytes, 0);
                EXPECT_LT(done.bytes, size);
                ++withinFile;
            }
        }
        EXPECT_GE(withinFile, 2) << "the figure did not move while the file was read";
        EXPECT_EQ(told.back().files, 1);
        EXPECT_EQ(told.back().bytes, size);
        EXPECT_EQ(volume->readFile("T/Big"), big);
    }
}

// Here the volume itself reports, passing a bare byte count with no file count. Reports from
// within the file are therefore picked out by value: above 0 and below the size.
TEST(VolumeCopyProgress, Fat32BytesMoveWhileOneLargeFileIsWritten) {
    const Bytes big = pseudoRandomBytes(static_cast<size_t>(3 * kCopyReadProgressStep + 999), 8);
    const auto size = static_cast<int64_t>(big.size());
    TempDir dir;
    writeFile(dir / "Big", big);
    const int64_t fatBytes = int64_t{64} << 20;
    const fs::path image = dir.sparseImage("fat.img", fatBytes);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(BlockDevice::open(image), 0, fatBytes, "COPY", std::chrono::system_clock::now(),
                           std::nullopt, 63, 255, 0);
    FAT32Volume volume(BlockDevice::open(image), 0, fatBytes);

    std::vector<int64_t> told;
    volume.copyFromHost(dir / "Big", "Big", [&](int64_t written) { told.push_back(written); });

    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    const auto withinFile = std::count_if(told.begin(), told.end(),
                                          [&](int64_t written) { return written > 0 && written < size; });
    // The file spans three whole steps and 999 bytes, so a single report halfway would not be
    // enough.
    EXPECT_GE(withinFile, 2) << "the figure did not move while the file was written";
    EXPECT_EQ(told.back(), size);
    EXPECT_EQ(volume.readFile("Big"), big);
}

// A stop asked for while a large file is read ends the copy there: what came before it is on the
// volume, the file is not there even in part, and nothing after it was copied.
TEST(VolumeCopyProgress, AStopWithinALargeFileEndsTheCopyBeforeTheFileArrives) {
    // The test relies on A being copied before B and C after it: A shows what survives a stop, B
    // is the file interrupted, and C must never be reached.
    const CopyTarget filesystems[] = {{"FFS", freshFfsVolume}, {"PFS3", freshPfs3Volume}};
    const Bytes first = pseudoRandomBytes(100, 1);
    const Bytes big = pseudoRandomBytes(static_cast<size_t>(3 * kCopyReadProgressStep + 5), 2);
    TempDir host;
    writeFile(host / "tree" / "A", first);
    writeFile(host / "tree" / "B", big);
    writeFile(host / "tree" / "C", first);

    for (const auto& filesystem : filesystems) {
        SCOPED_TRACE(filesystem.name);
        TempDir dir;
        auto volume = filesystem.make(dir.path());
        int64_t stoppedAt = 0;
        auto source = countingCopySource(hostCopySource(host / "tree", std::nullopt),
                                         [&](const CopySourceProgress& done) {
                                             // Bytes add up over the whole tree. When A is done
                                             // the figure is 1 file and exactly 100 bytes, which
                                             // does not pass; the first report with more than 100
                                             // bytes while the count is still 1 comes from inside
                                             // B.
                                             if (done.files == 1 && done.bytes > 100) {
                                                 // Recorded before the throw, which leaves the
                                                 // callback at once and must pass through
                                                 // copyFromSource unchanged to reach the check below.
                                                 stoppedAt = done.bytes;
                                                 throw AmigaVolumeCopyCancelled();
                                             }
                                         });
        EXPECT_THROW(volume->copyFromSource(*source, "T", false), AmigaVolumeCopyCancelled);
        // The volume must still be usable after the stop, so it is flushed and read through the
        // same object.
        volume->flush();

        EXPECT_GT(stoppedAt, 100);
        // 100 bytes of A plus all of B is the figure at B's end; a stop there would prove nothing
        // about stopping within the file.
        EXPECT_LT(stoppedAt, 100 + static_cast<int64_t>(big.size())) << "the stop came only after the file";
        std::vector<std::string> names;
        for (const auto& entry : volume->listEntries("T"))
            names.push_back(entry.name);
        // Comparing the whole list rules out both a partial B and a copied C.
        EXPECT_EQ(names, std::vector<std::string>{"A"});
        EXPECT_EQ(volume->readFile("T/A"), first);
    }
}
