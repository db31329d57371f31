// Locking of images and devices: one process may keep several devices on one image, but never
// two writable volumes over one partition or FAT slot; another process that holds the file
// makes an open wait a bounded time and then fail with "image is in use". Inputs that are not
// files or disks are refused at once.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "diskkit/device/AmigaDiskError.hpp"
#include "diskkit/device/BlockDevice.hpp"
#include "diskkit/device/HostInput.hpp"
#include "diskkit/fat32/FAT32Formatter.hpp"
#include "diskkit/fat32/FAT32Volume.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "diskkit/ffs/FFSFormatter.hpp"
#include "testing/ExpectDiskError.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
using OrvaneTesting::expectDiskError;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

fs::path formattedFloppy(const TempDir& dir) {
    const fs::path image = dir.sparseImage("floppy.adf", 901120);
    auto device = BlockDevice::open(image);
    FFSPartition partition;
    partition.driveName = "DF0";
    partition.dosType = 0x444F5303;
    partition.highCyl = 1759;
    // clock-ok: a timestamp written into the new volume
    FFSFormatter::format(*device, 0, partition, {"Test", std::chrono::system_clock::now()});
    return image;
}

// A child process holding a flock on the file until it is killed.
class OtherProcessLock {
public:
    OtherProcessLock(const fs::path& path, int operation) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = (fd >= 0 && ::flock(fd, operation) == 0) ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(1);
            for (;;)
                ::pause();
        }
        char answer = 0;
        EXPECT_EQ(::read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y');
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~OtherProcessLock() { release(); }
    void release() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

constexpr std::chrono::milliseconds shortLockWait{200};

struct ShortLockWait {
    ShortLockWait() { BlockDevice::setLockWaitLimit(shortLockWait); }
    // clock-ok: the product's own limit, put back
    ~ShortLockWait() { BlockDevice::setLockWaitLimit(std::chrono::seconds(10)); }
};

} // namespace

TEST(DeviceLock, OneProcessKeepsSeveralDevicesButOneWriterPerPartition) {
    TempDir dir;
    const fs::path image = formattedFloppy(dir);
    auto first = FFSFileSystem::openADF(image, false);
    // More devices on the same image, writable or not: allowed (a build's partition pool does
    // this, and steps that open the image again beside it).
    auto again = BlockDevice::open(image);
    auto reader = FFSFileSystem::openADF(image, true);
    auto second = expectDiskError([&] { FFSFileSystem::openADF(image, false); });
    EXPECT_EQ(second.kind(), AmigaDiskError::Kind::imageInUse);
    EXPECT_EQ(std::string(second.what()),
              "image is in use: " + image.string() + " (that partition is already open for writing)");
    first.reset();
    auto next = FFSFileSystem::openADF(image, false); // the claim went with the first volume
    EXPECT_NE(next, nullptr);
}

TEST(DeviceLock, OneWriterPerFatSlot) {
    TempDir dir;
    const fs::path image = dir.sparseImage("fat.img", 64 << 20);
    auto device = BlockDevice::open(image);
    // clock-ok: a timestamp written into the new volume
    FAT32Formatter::format(device, 0, 64 << 20, "BOOT", std::chrono::system_clock::now(), std::nullopt, 63,
                           255, 0);
    auto first = std::make_shared<FAT32Volume>(device, 0, int64_t(64) << 20);
    auto readOnly = std::make_shared<FAT32Volume>(BlockDevice::open(image, 512, true), 0, int64_t(64) << 20);
    EXPECT_EQ(expectDiskError([&] { FAT32Volume(BlockDevice::open(image), 0, int64_t(64) << 20); }).kind(),
              AmigaDiskError::Kind::imageInUse);
}

TEST(DeviceLock, AnotherProcessMakesOpensWaitThenFail) {
    TempDir dir;
    const fs::path image = dir.sparseImage("img", 4096);
    ShortLockWait shortWait;
    {
        OtherProcessLock writer(image, LOCK_EX);
        for (bool readOnly : {false, true}) {
            // The open waits on the same monotonic clock, wholly inside this interval: a slow
            // machine only lengthens it.
            const auto started = std::chrono::steady_clock::now(); // clock-ok: encloses the open's own wait
            auto error = expectDiskError([&] { BlockDevice::open(image, 512, readOnly); });
            EXPECT_EQ(error.kind(), AmigaDiskError::Kind::imageInUse);
            EXPECT_EQ(std::string(error.what()),
                      "image is in use: " + image.string() + " (another program is using it)");
            // clock-ok: a lower bound around the open's own wait, see above
            EXPECT_GE(std::chrono::steady_clock::now() - started, shortLockWait);
        }
    }
    {
        OtherProcessLock reader(image, LOCK_SH);
        EXPECT_NE(BlockDevice::open(image, 512, true), nullptr); // readers share
        EXPECT_EQ(expectDiskError([&] { BlockDevice::open(image, 512, false); }).kind(),
                  AmigaDiskError::Kind::imageInUse);
        // A reader of this process does not stop the writer from being refused either.
        auto ours = BlockDevice::open(image, 512, true);
        EXPECT_EQ(expectDiskError([&] { BlockDevice::open(image, 512, false); }).kind(),
                  AmigaDiskError::Kind::imageInUse);
        EXPECT_EQ(ours->read(0, 512).size(), 512u); // and still reads
    }
    // Once the other process is gone, our writer holds the file against others.
    auto writer = BlockDevice::open(image);
    const int probe = ::open(image.c_str(), O_RDONLY);
    EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), -1);
    writer.reset();
    EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0);
    ::close(probe);
}

TEST(DeviceLock, InputsThatAreNotFilesAreRefusedAtOnce) {
    TempDir dir;
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        fs::path path;
        std::string reason;
    } cases[] = {{fifo, "not a regular file or disk device"},
                 {dir.path(), "it is a folder, not an image"},
                 {dir / "none", "no such file"}};
    for (const auto& c : cases) {
        for (bool readOnly : {true, false}) {
            auto error = expectDiskError([&] { BlockDevice::open(c.path, 512, readOnly); });
            EXPECT_EQ(std::string(error.what()), "cannot open " + c.path.string() + ": " + c.reason);
        }
    }
    EXPECT_EQ(std::string(expectDiskError([&] { requireFileInput(fifo); }).what()),
              "cannot open " + fifo.string() + ": not a regular file or disk device");
    EXPECT_EQ(std::string(expectDiskError([&] { readFileInput(dir.path()); }).what()),
              "cannot open " + dir.path().string() + ": it is a folder, not a file");
    OrvaneTesting::writeText(dir / "plain", "abc");
    EXPECT_EQ(readFileInput(dir / "plain"), (Bytes{'a', 'b', 'c'}));
}
