/*
 * Checks how private temporary folders are made, protected and cleared away. PrivateCache points
 * XDG_CACHE_HOME into a TempDir, and it must exist before the first call to
 * privateTemporaryRoot(), or the user's real cache would be used. The removal tests pass their
 * paths in directly and need no such redirection. Symbolic links are planted throughout to show
 * that neither creation nor removal reaches through them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Orvane/core/desktop/PrivateTemporaryFolder.hpp"
#include "testing/TempFiles.hpp"

using namespace Orvane;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;

namespace {

// The destructor body runs before dir is destroyed, so the variable is unset while the folder it
// names still exists. The setting holds for the whole process.
struct PrivateCache {
    TempDir dir;
    PrivateCache() { ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1); }
    ~PrivateCache() { ::unsetenv("XDG_CACHE_HOME"); }
};

// lstat looks at a link itself, not at its target. For a missing path the zeroed struct gives mode
// 0, which no check against 0700 accepts.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(TemporaryFolder, TheRootIsThisUsersAlone) {
    PrivateCache cache;
    const fs::path root = privateTemporaryRoot();
    EXPECT_EQ(root.filename(), "tmp");
    // rfind with position 0 can match at the start only, so this is a prefix test.
    EXPECT_TRUE(root.string().rfind((cache.dir / "cache").string(), 0) == 0) << root;
    EXPECT_EQ(modeOf(root), 0700u);
    ::chmod(root.c_str(), 0777);
    privateTemporaryRoot();
    EXPECT_EQ(modeOf(root), 0700u) << "a root others could enter is closed again";

    const fs::path one = makePrivateTemporaryFolder("lha-pack-");
    const fs::path two = makePrivateTemporaryFolder("lha-pack-");
    EXPECT_NE(one, two);
    EXPECT_EQ(one.parent_path(), root);
    EXPECT_EQ(one.filename().string().rfind("lha-pack-", 0), 0u);
    EXPECT_EQ(modeOf(one), 0700u);
    {
        ScopedTemporaryFolder scoped("icon-edit-");
        OrvaneTesting::writeText(scoped.path() / "x", "x");
        EXPECT_TRUE(fs::exists(scoped.path() / "x"));
        ASSERT_EQ(scoped.path().parent_path(), root);
    }
    // Only one and two are left: the scoped folder went at the closing brace, along with the file
    // in it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);
}

TEST(TemporaryFolder, ALinkOrAForeignRootIsRefused) {
    PrivateCache cache;
    fs::create_directories(cache.dir / "cache");
    fs::create_directories(cache.dir / "elsewhere");
    // The cache folder of the application is found by its name; plant a link where the root goes.
    const fs::path root = privateTemporaryRoot();
    // fs::remove takes a folder only while it is empty, so this must come before anything is made
    // in the root.
    fs::remove(root);
    fs::create_symlink(cache.dir / "elsewhere", root);
    EXPECT_THROW(privateTemporaryRoot(), fs::filesystem_error);
    EXPECT_THROW(makePrivateTemporaryFolder("x-"), fs::filesystem_error);
    // A refusal must come before anything is created through the link.
    EXPECT_TRUE(fs::is_empty(cache.dir / "elsewhere"));
    // Giving a folder to another user needs root rights, so other users skip this part. Here
    // fs::remove takes away the link, not the folder behind it.
    if (::geteuid() == 0) {
        fs::remove(root);
        fs::create_directories(root);
        ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
        EXPECT_THROW(privateTemporaryRoot(), fs::filesystem_error) << "a root of another user";
    }
}

TEST(TemporaryFolder, RemovalFollowsNoLink) {
    TempDir dir;
    fs::create_directories(dir / "victim");
    OrvaneTesting::writeText(dir / "victim" / "precious", "keep");
    fs::create_directories(dir / "tree" / "sub");
    fs::create_symlink(dir / "victim", dir / "tree" / "sub" / "link");
    fs::create_symlink(dir / "victim" / "precious", dir / "tree" / "file-link");
    removeTemporaryItem(dir / "tree");
    // symlink_status doesn't follow links, so a dangling link left at this path would still count
    // as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_TRUE(fs::exists(dir / "victim" / "precious"));
    fs::create_symlink(dir / "victim", dir / "top-link");
    // Here the path handed over is itself a link to a folder, not a folder that contains one.
    removeTemporaryItem(dir / "top-link");
    EXPECT_TRUE(fs::exists(dir / "victim" / "precious"));
    // A path that doesn't exist is accepted without an exception.
    removeTemporaryItem(dir / "nothing-here");
}

TEST(TemporaryFolder, StaleItemsGoAfterAnHour) {
    TempDir dir;
    fs::create_directories(dir / "exports" / "old" / "inside");
    OrvaneTesting::writeText(dir / "exports" / "file", "f");
    fs::create_directories(dir / "victim");
    fs::create_symlink(dir / "victim", dir / "exports" / "link");
    // clock-ok: the reference time the cleanup is given; the items were made just before it
    const auto now = std::chrono::system_clock::now();
    // Moving the reference time forward ages the items without waiting: 59 minutes are 3,540
    // seconds, under the limit of 3,600, and 61 minutes are 3,660, over it. The three items are a
    // folder with content, a file and a link.
    removeStaleTemporaryItems(dir / "exports", std::chrono::seconds(3600), now + std::chrono::minutes(59));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "exports"), fs::directory_iterator()), 3)
        << "59 minutes: all stay";
    removeStaleTemporaryItems(dir / "exports", std::chrono::seconds(3600), now + std::chrono::minutes(61));
    EXPECT_TRUE(fs::is_empty(dir / "exports")) << "61 minutes: all go";
    EXPECT_TRUE(fs::exists(dir / "victim")) << "a link goes, not what it points at";
    // A folder that was never made is no error, and the reference time may be left out.
    removeStaleTemporaryItems(dir / "missing", std::chrono::seconds(3600));
}
