#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/inspect/FileDigest.hpp"
#include "buildkit/inspect/KnownDigests.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "diskkit/device/HostIO.hpp"

#include "testing/HangLimit.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

namespace {

std::string firstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

std::string md5sumOf(const std::filesystem::path& path) {
    return firstWord(OrvaneTesting::runTool({"md5sum", path.string()}, "coreutils").out);
}

// Waits until the clock that stamps changes has passed the file's last change: only then can its
// digest be kept (within the tick, a later change could keep the same change time).
void waitUntilTheChangeIsPast(const std::filesystem::path& path) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const OrvaneTesting::HangDeadline deadline;
    for (;;) {
        const struct timespec now = KnownDigests::readingStarts();
        if (st.st_ctim.tv_sec < now.tv_sec ||
            (st.st_ctim.tv_sec == now.tv_sec && st.st_ctim.tv_nsec < now.tv_nsec))
            return;
        ASSERT_FALSE(deadline.expired()) << "the clock never passed the file's change time";
        std::this_thread::yield();
    }
}

// Changes the file's bytes and gives it back its size and times.
void changeKeepingSizeAndTimes(const std::filesystem::path& path, uint32_t seed) {
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    OrvaneTesting::writeFile(path, OrvaneTesting::pseudoRandomBytes(size_t(old.st_size), seed));
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Host calls the digest of `path` takes.
uint64_t callsOfDigest(const std::filesystem::path& path, std::string& digest) {
    DiskKit::HostIO::armForTest(0); // counting only
    const auto before = DiskKit::HostIO::callsSoFar();
    digest = md5Hex(path);
    const auto after = DiskKit::HostIO::callsSoFar();
    DiskKit::HostIO::disarmForTest();
    return after - before;
}

struct DataFolderOf {
    explicit DataFolderOf(const std::filesystem::path& base) { overrideApplicationSupportDirectory(base); }
    ~DataFolderOf() { overrideApplicationSupportDirectory(std::nullopt); }
};

} // namespace

TEST(FileDigestPeer, AgreesWithCoreutilsAcrossChunkBoundaries) {
    OrvaneTesting::TempDir dir;
    for (const size_t size :
         {size_t{0}, size_t{1}, size_t{1} << 20, (size_t{1} << 20) + 1, size_t{3} << 20}) {
        const auto path = dir / ("f" + std::to_string(size));
        OrvaneTesting::writeFile(path, OrvaneTesting::pseudoRandomBytes(size, static_cast<uint32_t>(size)));
        EXPECT_EQ(md5Hex(path), firstWord(OrvaneTesting::runTool({"md5sum", path.string()}, "coreutils").out))
            << size;
        EXPECT_EQ(sha1Hex(path),
                  firstWord(OrvaneTesting::runTool({"sha1sum", path.string()}, "coreutils").out))
            << size;
    }
}

// An unchanged disk is read once however often a build asks for its digest; any change to the file,
// even one that keeps its size and sets its modification time back, is digested afresh.
TEST(FileDigestPeer, AnUnchangedFileIsReadOnceAndAnyChangeIsSeen) {
    OrvaneTesting::TempDir dir;
    const DataFolderOf data(dir / "data");
    const auto path = dir / "Workbench3.2.adf";
    OrvaneTesting::writeFile(path, OrvaneTesting::pseudoRandomBytes(901120, 7));
    waitUntilTheChangeIsPast(path);
    const std::string first = md5Hex(path);
    EXPECT_EQ(first, md5sumOf(path));
    std::string again;
    EXPECT_EQ(callsOfDigest(path, again), 0u) << "an unchanged file was read again";
    EXPECT_EQ(again, first);
    EXPECT_NE(sha1Hex(path), first) << "one digest answered for another";

    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    // Changed in place, and replaced by another file; each keeps the size and the old times.
    for (const bool replace : {false, true}) {
        if (replace) {
            OrvaneTesting::writeFile(dir / "new.adf", OrvaneTesting::pseudoRandomBytes(901120, 9));
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "new.adf").c_str(), times, 0), 0);
            std::filesystem::rename(dir / "new.adf", path);
        } else {
            changeKeepingSizeAndTimes(path, 8);
        }
        EXPECT_EQ(md5Hex(path), md5sumOf(path)) << (replace ? "replaced" : "changed in place");
    }
}

// The next run of the program knows the digests of disks it has read, as long as they are the
// same files unchanged; what it keeps is only ever a shortcut to reading the file.
TEST(FileDigestPeer, TheNextRunKnowsTheDigestOfAnUnchangedFileOnly) {
    OrvaneTesting::TempDir dir;
    const DataFolderOf data(dir / "data");
    const auto path = dir / "Extras3.2.adf";
    OrvaneTesting::writeFile(path, OrvaneTesting::pseudoRandomBytes(901120, 11));
    waitUntilTheChangeIsPast(path);
    const std::string digest = md5Hex(path);
    ASSERT_EQ(digest, md5sumOf(path));

    KnownDigests::forgetInMemoryForTest();
    std::string known;
    EXPECT_EQ(callsOfDigest(path, known), 0u) << "the next run read the unchanged disk again";
    EXPECT_EQ(known, digest);

    changeKeepingSizeAndTimes(path, 12);
    KnownDigests::forgetInMemoryForTest();
    EXPECT_EQ(md5Hex(path), md5sumOf(path)) << "a disk changed since was answered from the record";

    // A record cut short, edited or holding another program's lines is passed over, line by line.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const std::string identity = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
                                 std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                                 std::to_string(st.st_mtim.tv_nsec) + " " +
                                 std::to_string(st.st_ctim.tv_sec) + " " + std::to_string(st.st_ctim.tv_nsec);
    std::ofstream(KnownDigests::recordFile(), std::ios::app)
        << "md5 " << identity << " " << std::string(32, 'A') << "\n"
        << "md5 " << identity << " " << std::string(31, '0') << "\n"
        << "sha256 " << identity << " " << std::string(64, '0') << "\n"
        << "md5 " << identity << " " << std::string(32, '0') << " extra\n"
        << "not a line at all\n"
        << "md5 " << identity << " " << std::string(32, '0');
    KnownDigests::forgetInMemoryForTest();
    EXPECT_EQ(md5Hex(path), md5sumOf(path));
}

TEST(FileDigest, RefusesWhatIsNotARegularFile) {
    OrvaneTesting::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "x.adf").c_str(), 0600), 0);
    EXPECT_THROW(md5Hex(dir / "x.adf"), FileDigestError);
    EXPECT_THROW(md5Hex(dir.path()), FileDigestError);
    EXPECT_THROW(sha1Hex(dir / "missing"), FileDigestError);
}

TEST(DataFolder, FollowsXdgAndTheTestOverride) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedValue = saved ? saved : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "/";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(orvaneDataDirectory(), std::filesystem::path("/srv/data/Orvane"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/amiga", 1);
    EXPECT_EQ(applicationSupportDirectory(), std::filesystem::path("/home/amiga/.local/share"));
    overrideApplicationSupportDirectory("/tmp/test-base");
    EXPECT_EQ(orvaneDataDirectory(), std::filesystem::path("/tmp/test-base/Orvane"));
    overrideApplicationSupportDirectory(std::nullopt);
    ::setenv("HOME", savedHome.c_str(), 1);
    if (saved)
        ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}
