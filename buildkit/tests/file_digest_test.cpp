#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/inspect/FileDigest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include "diskkit/device/HostIO.hpp"

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;

namespace {

std::string firstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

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
    const auto path = dir / "Workbench3.2.adf";
    OrvaneTesting::writeFile(path, OrvaneTesting::pseudoRandomBytes(901120, 7));
    const auto md5sum = [&] {
        return firstWord(OrvaneTesting::runTool({"md5sum", path.string()}, "coreutils").out);
    };
    const std::string first = md5Hex(path);
    EXPECT_EQ(first, md5sum());
    DiskKit::HostIO::armForTest(0); // counting only
    const auto before = DiskKit::HostIO::callsSoFar();
    EXPECT_EQ(md5Hex(path), first);
    const auto after = DiskKit::HostIO::callsSoFar();
    DiskKit::HostIO::disarmForTest();
    EXPECT_EQ(after, before) << "an unchanged file was read again";
    EXPECT_NE(sha1Hex(path), first) << "one digest answered for another";

    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    const struct timespec times[2] = {old.st_atim, old.st_mtim};
    // Changed in place, and replaced by another file; each keeps the size and the old times.
    for (const bool replace : {false, true}) {
        auto bytes = OrvaneTesting::pseudoRandomBytes(901120, replace ? 9 : 8);
        if (replace) {
            OrvaneTesting::writeFile(dir / "new.adf", bytes);
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "new.adf").c_str(), times, 0), 0);
            std::filesystem::rename(dir / "new.adf", path);
        } else {
            OrvaneTesting::writeFile(path, bytes);
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        EXPECT_EQ(md5Hex(path), md5sum()) << (replace ? "replaced" : "changed in place");
    }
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
