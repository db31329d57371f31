// The watch over the host calls: a call that fails as a failing disk would is recorded for the
// thread that watches, whatever its caller then does with the error; other failures, other
// threads and a time without a watch record nothing.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "diskkit/device/DiskFault.hpp"
#include "diskkit/device/DiskFaultWatch.hpp"
#include "diskkit/device/HostIO.hpp"
#include "testing/TempFiles.hpp"

using namespace DiskKit;
namespace fs = std::filesystem;

namespace {

struct WatchDisarm {
    ~WatchDisarm() { HostIO::disarmForTest(); }
};

// The message of what the watch took; empty when it took nothing.
std::string watchTaken(DiskFaultWatch& watch) {
    const auto fault = watch.take();
    if (!fault)
        return {};
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& error) {
        EXPECT_TRUE(isDiskFault(error)) << error.what();
        return error.what();
    }
}

struct WatchFolder {
    OrvaneTesting::TempDir dir;
    fs::path file = dir / "Workbench3.2.adf";
    WatchFolder() { OrvaneTesting::writeText(file, "ADF"); }
};

// Each operation makes its calls from the same start; the second call of the read and the write
// is the one on the open file.
int readThroughSeam(const WatchFolder& f) {
    const int fd = HostIO::open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
    char byte = 0;
    if (fd >= 0) {
        (void)HostIO::read(fd, &byte, 1);
        ::close(fd);
    }
    return fd;
}
int writeThroughSeam(const WatchFolder& f) {
    const int fd = HostIO::open(f.file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)HostIO::pwrite(fd, "x", 1, 0);
        ::close(fd);
    }
    return fd;
}
void openWritable(const WatchFolder& f) {
    if (const int fd = HostIO::open(f.file.c_str(), O_RDWR | O_CLOEXEC); fd >= 0)
        ::close(fd);
}
void createInFolder(const WatchFolder& f) {
    const int folder = HostIO::open(f.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (const int fd = HostIO::openat(folder, "New.info", O_WRONLY | O_CREAT | O_CLOEXEC, 0644); fd >= 0)
        ::close(fd);
    ::close(folder);
}
void renameInPlace(const WatchFolder& f) {
    (void)HostIO::rename(f.file.c_str(), (f.dir / "Workbench.adf").c_str());
}
void flushFile(const WatchFolder& f) {
    const int fd = HostIO::open(f.file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)HostIO::fsync(fd);
        ::close(fd);
    }
}
void listFolder(const WatchFolder& f) {
    if (DIR* folder = HostIO::opendir(f.dir.path().c_str())) {
        while (HostIO::readdir(folder)) {
        }
        ::closedir(folder);
    }
}

} // namespace

TEST(DiskFaultWatch, RecordsWhatTheDiskDidAndNothingElse) {
    struct Case {
        const char* label;
        std::function<void(const WatchFolder&)> run;
        uint64_t failAt;
        int error;
        std::string expected; // the message, with FILE and DIR for the paths; empty: nothing recorded
    };
    const std::vector<Case> cases = {
        {"a read failing", readThroughSeam, 2, EIO,
         "The disk failed while FILE was read: Input/output error"},
        {"a write with no room", writeThroughSeam, 2, ENOSPC,
         "The disk had no room left when FILE was written: No space left on device"},
        {"a write over quota", writeThroughSeam, 2, EDQUOT,
         "The disk had no room left when FILE was written"},
        {"a write once the filesystem turned read-only", writeThroughSeam, 2, EROFS,
         "The disk took no more writes when FILE was written: Read-only file system"},
        {"an open failing", readThroughSeam, 1, EIO, "The disk failed while FILE was opened"},
        {"a file made on a full disk, named in its folder", createInFolder, 2, ENOSPC,
         "The disk had no room left when DIR/New.info was opened"},
        {"a listing failing", listFolder, 2, EIO, "The disk failed while DIR was listed"},
        {"a folder that cannot be opened", listFolder, 1, EIO, "The disk failed while DIR was listed"},
        {"a rename failing", renameInPlace, 1, EIO,
         "The disk failed while DIR/Workbench.adf was given its name"},
        {"a rename with no room to grow the folder", renameInPlace, 1, ENOSPC, "The disk had no room left"},
        {"a rename across filesystems", renameInPlace, 1, EXDEV, ""},
        {"a flush failing", flushFile, 2, EIO, "The disk failed while FILE was flushed: Input/output error"},
        {"a file that cannot be flushed at all", flushFile, 2, EINVAL, ""},
        // A writable open refused on a read-only mount is a probe answered, nothing lost.
        {"an open for writing refused as read-only", openWritable, 1, EROFS, ""},
        {"an open without creating that says no room", readThroughSeam, 1, ENOSPC, ""},
        {"a missing file", readThroughSeam, 1, ENOENT, ""},
        {"a refused permission", readThroughSeam, 1, EACCES, ""},
        {"an interrupted read", readThroughSeam, 2, EINTR, ""},
        {"a read that would block", readThroughSeam, 2, EAGAIN, ""},
    };
    const WatchDisarm disarm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const WatchFolder folder;
        const fs::path file = fs::canonical(folder.file), dir = fs::canonical(folder.dir.path());
        DiskFaultWatch watch;
        HostIO::armForTest(c.failAt, c.error);
        c.run(folder);
        HostIO::disarmForTest();
        ASSERT_EQ(HostIO::injectedKind().has_value(), true) << "the call meant was not made";
        std::string expected = c.expected;
        for (const auto& [mark, path] :
             {std::pair<std::string, std::string>{"FILE", file.string()}, {"DIR", dir.string()}})
            if (const size_t at = expected.find(mark); at != std::string::npos)
                expected.replace(at, mark.size(), path);
        const std::string message = watchTaken(watch);
        if (expected.empty())
            EXPECT_EQ(message, "");
        else
            EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    }

    // A real failure that is no disk's: the file is not there.
    const WatchFolder folder;
    fs::remove(folder.file);
    DiskFaultWatch watch;
    EXPECT_LT(readThroughSeam(folder), 0);
    EXPECT_EQ(watchTaken(watch), "");
}

// The first fault is kept until watchTaken; a nested watch shares it; nothing is kept while no watch
// lives; a fault met outside the seam is kept as thrown, unless the seam recorded one first.
TEST(DiskFaultWatch, KeepsTheFirstFaultWhileAWatchLives) {
    const WatchDisarm disarm;
    const WatchFolder folder;
    HostIO::armForTest(2);
    readThroughSeam(folder);
    {
        DiskFaultWatch watch;
        EXPECT_EQ(watchTaken(watch), "") << "a fault from before the watch";
        HostIO::armForTest(2);
        readThroughSeam(folder);
        HostIO::armForTest(1, ENOSPC);
        writeThroughSeam(folder);
        {
            DiskFaultWatch inner;
            EXPECT_NE(watchTaken(inner).find("was read: Input/output error"), std::string::npos);
        }
        EXPECT_EQ(watchTaken(watch), "") << "watchTaken once";

        const auto thrown = std::make_exception_ptr(
            std::system_error(std::error_code(EIO, std::generic_category()), "the folder could not be made"));
        DiskFaultWatch::keep(thrown);
        HostIO::armForTest(2);
        readThroughSeam(folder);
        EXPECT_EQ(watchTaken(watch), "the folder could not be made: Input/output error");
        HostIO::armForTest(2);
        readThroughSeam(folder);
        DiskFaultWatch::keep(thrown);
        EXPECT_NE(watchTaken(watch).find("was read"), std::string::npos) << "the first one stays";
    }
    DiskFaultWatch::keep(
        std::make_exception_ptr(std::system_error(std::error_code(EIO, std::generic_category()))));
    DiskFaultWatch after;
    EXPECT_EQ(watchTaken(after), "");
}

// Only threads in the watch are recorded: another thread's failing card is none of its concern,
// while work the watching thread hands over carries the watch with it.
TEST(DiskFaultWatch, OnlyThreadsInTheWatchAreRecorded) {
    const WatchDisarm disarm;
    const WatchFolder folder;
    DiskFaultWatch watch;
    HostIO::armForTest(2);
    std::thread([&] { readThroughSeam(folder); }).join();
    EXPECT_TRUE(HostIO::injectedKind().has_value());
    EXPECT_EQ(watchTaken(watch), "") << "a thread outside the watch";

    HostIO::armForTest(2);
    std::thread(DiskFaultWatch::carried([&] { readThroughSeam(folder); })).join();
    EXPECT_NE(watchTaken(watch).find("was read: Input/output error"), std::string::npos);

    HostIO::armForTest(2);
    std::thread([&] {
        DiskFaultWatch own;
        readThroughSeam(folder);
        EXPECT_NE(watchTaken(own).find("was read"), std::string::npos);
    }).join();
    EXPECT_EQ(watchTaken(watch), "") << "another watch keeps its own fault";
}
