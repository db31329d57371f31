// The Debian package of this build made twice, by builders with different umasks and languages:
// the two are the same bytes, and every entry has the modes and owner Debian expects.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/TestText.hpp"

namespace fs = std::filesystem;
using OrvaneTesting::fileText;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;

namespace {

// cpack run as a builder with this umask and locale would run it, into `output`; the .deb it made.
fs::path packageAs(const std::string& umask, const std::string& locale, const fs::path& output) {
    const std::string command = "umask " + umask + " && exec env LC_ALL=" + locale + " LANG=" + locale +
                                " cpack --config '" + ORVANE_BUILD_DIR + "/CPackConfig.cmake' -G DEB -B '" +
                                output.string() + "'";
    const auto made = runTool({"sh", "-c", command}, "cmake", 1200);
    if (made.exitCode != 0)
        return {};
    for (const auto& entry : fs::directory_iterator(output))
        if (entry.path().extension() == ".deb")
            return entry.path();
    return {};
}

} // namespace

TEST(DebianPackagePeer, IsTheSameBytesUnderAnyUmaskAndLocale) {
    OrvaneTesting::requireTool("dpkg-deb", "dpkg");
    TempDir groupWritable, usual;
    // Debian's default for users with a group of their own, in German; and the usual 022 in C.
    const fs::path first = packageAs("0002", "de_DE.UTF-8", groupWritable.path());
    const fs::path second = packageAs("0022", "C.UTF-8", usual.path());
    ASSERT_FALSE(first.empty()) << "cpack failed under umask 0002";
    ASSERT_FALSE(second.empty()) << "cpack failed under umask 0022";
    EXPECT_EQ(first.filename(), second.filename());

    const auto listing = runTool({"dpkg-deb", "--contents", first.string()}, "dpkg");
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    std::istringstream lines(listing.out);
    int entries = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string mode, owner;
        fields >> mode >> owner;
        ++entries;
        EXPECT_EQ(owner, "root/root") << line;
        if (mode.starts_with("d"))
            EXPECT_EQ(mode, "drwxr-xr-x") << line;
        else if (mode.starts_with("-"))
            EXPECT_TRUE(mode == "-rw-r--r--" || mode == "-rwxr-xr-x") << line;
        else
            EXPECT_TRUE(mode.starts_with("l")) << line;
    }
    EXPECT_GT(entries, 0);
    EXPECT_EQ(listing.out, runTool({"dpkg-deb", "--contents", second.string()}, "dpkg").out);
    EXPECT_TRUE(fileText(first) == fileText(second)) << "the packages made under umask 0002 and 0022 differ";
}
