// The version the build gives its programs and its package, worked out by the build's own CMake
// module for scratch checkouts: each commit's version orders after the one before it, as dpkg
// compares them, and a tree that is no checkout of its own gets the project version alone.

#include <gtest/gtest.h>

#include <regex>

#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"

namespace fs = std::filesystem;
using OrvaneTesting::runTool;
using OrvaneTesting::TempDir;

namespace {

const std::string projectVersion = "0.1.0";

// The version the build would give the tree at `tree`.
std::string versionOf(const fs::path& tree) {
    const auto run = runTool({"cmake", "-DSOURCE_DIR=" + tree.string(), "-DPROJECT_VERSION=" + projectVersion,
                              "-P", std::string(ORVANE_SOURCE_DIR) + "/cmake/OrvaneVersion.cmake"},
                             "cmake");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string version = run.out;
    while (!version.empty() && version.back() == '\n')
        version.pop_back();
    return version;
}

OrvaneTesting::ToolResult git(const fs::path& tree, std::vector<std::string> arguments) {
    std::vector<std::string> command = {"env",
                                        "GIT_AUTHOR_NAME=Tester",
                                        "GIT_AUTHOR_EMAIL=tester@localhost",
                                        "GIT_COMMITTER_NAME=Tester",
                                        "GIT_COMMITTER_EMAIL=tester@localhost",
                                        "GIT_CONFIG_GLOBAL=/dev/null",
                                        "git",
                                        "-C",
                                        tree.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto result = runTool(command, "git");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result;
}

void commit(const fs::path& tree, const std::string& text) {
    OrvaneTesting::writeText(tree / "file.txt", text);
    git(tree, {"add", "file.txt"});
    git(tree, {"commit", "-q", "-m", text});
}

bool dpkgOrders(const std::string& older, const std::string& newer) {
    return runTool({"dpkg", "--compare-versions", older, "lt", newer}, "dpkg").exitCode == 0;
}

} // namespace

TEST(PackageVersionPeer, EveryCommitOrdersAfterTheOneBeforeIt) {
    TempDir checkout;
    git(checkout.path(), {"init", "-q"});
    std::vector<std::string> versions;
    for (int n = 1; n <= 4; ++n) {
        commit(checkout.path(), "change " + std::to_string(n));
        versions.push_back(versionOf(checkout.path()));
        const std::string hash = git(checkout.path(), {"rev-parse", "--short=7", "HEAD"}).out.substr(0, 7);
        EXPECT_EQ(versions.back(), projectVersion + "+git" + std::to_string(n) + "." + hash);
        // What dpkg-deb and apt accept as a version: digits first, then letters, digits, + . ~ - only.
        EXPECT_TRUE(std::regex_match(versions.back(), std::regex("[0-9][A-Za-z0-9.+~]*"))) << versions.back();
    }
    for (size_t i = 1; i < versions.size(); ++i)
        EXPECT_TRUE(dpkgOrders(versions[i - 1], versions[i])) << versions[i - 1] << " then " << versions[i];
    // A build of the plain version (from a tarball) is older than any built from a checkout.
    EXPECT_TRUE(dpkgOrders(projectVersion, versions.front()));
}

TEST(PackageVersionPeer, ATreeThatIsNoCheckoutOfItsOwnGetsThePlainVersion) {
    TempDir scratch;
    // A tarball unpacked on its own, and one unpacked inside somebody else's checkout.
    const fs::path alone = scratch / "alone";
    fs::create_directories(alone);
    EXPECT_EQ(versionOf(alone), projectVersion);
    const fs::path outer = scratch / "outer";
    fs::create_directories(outer);
    git(outer, {"init", "-q"});
    commit(outer, "outer");
    fs::create_directories(outer / "orvane-0.1.0");
    EXPECT_EQ(versionOf(outer / "orvane-0.1.0"), projectVersion);

    // A shallow clone knows too few commits to count them.
    for (int n = 2; n <= 3; ++n)
        commit(outer, "outer " + std::to_string(n));
    const fs::path shallow = scratch / "shallow";
    git(scratch.path(), {"clone", "-q", "--depth", "1", "file://" + outer.string(), shallow.string()});
    EXPECT_EQ(versionOf(shallow), projectVersion);
    EXPECT_EQ(versionOf(outer).rfind(projectVersion + "+git3.", 0), 0u) << versionOf(outer);
}
