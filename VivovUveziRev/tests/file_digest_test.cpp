/*
 * Checks the MD5 and SHA-1 file digests against md5sum and sha1sum, then the choice of the data
 * folder. The digest tests write files to a temporary folder and compare hex strings, or expect
 * FileDigestError. The folder test changes process-wide environment variables and an override, so
 * it has to put them back before another test reads them.
 */
#include "VivovUveziRev/inspect/DataFolder.hpp"
#include "VivovUveziRev/inspect/FileDigest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

using namespace VivovUveziRev;

namespace {

std::string firstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

} // namespace

TEST(FileDigestPeer, AgreesWithCoreutilsAcrossChunkBoundaries) {
    OrvaneTesting::TempDir dir;
    // The size also seeds the bytes, so a mismatch at 1 MiB or one byte past it comes back with
    // the same content on the next run.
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

TEST(FileDigest, RefusesWhatIsNotARegularFile) {
    OrvaneTesting::TempDir dir;
    // Nobody opens the other end of this pipe, so a plain blocking open for reading would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "x.adf").c_str(), 0600), 0);
    EXPECT_THROW(md5Hex(dir / "x.adf"), FileDigestError);
    EXPECT_THROW(md5Hex(dir.path()), FileDigestError);
    EXPECT_THROW(sha1Hex(dir / "missing"), FileDigestError);
}

TEST(DataFolder, FollowsXdgAndTheTestOverride) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because a later setenv may invalidate the pointer; afterwards saved is just tested
    // for null.
    const std::string savedValue = saved ? saved : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "/";
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    EXPECT_EQ(orvaneDataDirectory(), std::filesystem::path("/srv/data/Orvane"));
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", "/home/amiga", 1);
    // A relative XDG_DATA_HOME is passed over, so HOME decides.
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
