// The files a build writes for itself, which no copy of the build takes: told by name in their
// folder (also one not made yet, and the folder reached another way) and by what they are (a link
// or a second name that leads to one); and the staging folder a build could not remove, which a
// later build sweeps.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "buildkit/nativecore/BuildOwnFiles.hpp"
#include "buildkit/nativecore/StageFolder.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SmallFolder.hpp"
#include "testing/TempFiles.hpp"

using namespace BuildKit;
namespace fs = std::filesystem;

TEST(NativeCoreOwnFiles, TheBuildsFilesAreToldByNameInTheirFolderAndByWhatTheyAre) {
    const OrvaneTesting::TempDir dir;
    const OrvaneTesting::ScopedEnvironment temporary("TMPDIR", (dir / "tmp").string());
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "store");
    OrvaneTesting::writeText(dir / "store" / "real.hdf", "the earlier image");
    // The output is a link to the image; the folder of the image is reached by a second path too.
    fs::create_symlink(dir / "store" / "real.hdf", dir / "out" / "game.hdf");
    fs::create_directory_symlink(dir / "store", dir / "alias");
    OrvaneTesting::writeText(dir / "elsewhere" / "notes.txt", "the user's");
    fs::create_hard_link(dir / "store" / "real.hdf", dir / "elsewhere" / "second-name.hdf");
    fs::create_symlink(dir / "store" / "real.hdf", dir / "elsewhere" / "link.hdf");
    fs::create_symlink(dir / "elsewhere" / "notes.txt", dir / "elsewhere" / "link.txt");

    const BuildOwnFiles own(dir / "out" / "game.hdf");
    struct Case {
        fs::path path;
        bool own;
    };
    const Case cases[] = {
        {dir / "out" / "game.hdf", true},
        {dir / "store" / "real.hdf", true},
        {dir / "alias" / "real.hdf", true},
        {dir / "store" / ".real.hdf.build-lock", true},
        {dir / "store" / "real.uae", true},
        {dir / "alias" / "real.fs-uae", true},
        {dir / "store" / "real-unfinished.hdf", true},
        {dir / "store" / "real-unfinished-12.hdf", true},
        {dir / "store" / ".real.hdf.building-4242-0-77", true},
        {dir / "store" / ".real.uae.building-4242-1-78", true},
        {dir / "tmp" / "orvane-native-stage-1234", true},
        {dir / "tmp" / "orvane-native-stage-1234.lock", true},
        {dir / "elsewhere" / "second-name.hdf", true},
        {dir / "elsewhere" / "link.hdf", true},
        {dir / "store" / "real-unfinished-x.hdf", false},
        {dir / "store" / "real-unfinishedness.hdf", false},
        {dir / "store" / "real.txt", false},
        {dir / "store" / ".real.hdf.building-draft", false},
        {dir / "store" / "other.hdf", false},
        {dir / "out" / "game.uae", false},
        {dir / "elsewhere" / "real.hdf", false},
        {dir / "elsewhere" / "notes.txt", false},
        {dir / "elsewhere" / "link.txt", false},
        {dir / "elsewhere" / "orvane-native-stage-1234", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(own.contains(c.path), c.own) << c.path;

    // A folder added by what it is: reached through a link to it, or by its own name.
    BuildOwnFiles staged = own;
    fs::create_directories(dir / "stage" / "inside");
    fs::create_directory_symlink(dir / "stage", dir / "elsewhere" / "stage-link");
    staged.add(dir / "stage");
    EXPECT_TRUE(staged.contains(dir / "stage"));
    EXPECT_TRUE(staged.contains(dir / "elsewhere" / "stage-link"));
    EXPECT_FALSE(staged.contains(dir / "stage" / "inside"));
}

// The names of an output whose folder does not exist yet are still its own once it does: the
// build makes the folder, and the check before the build looks at nothing there.
TEST(NativeCoreOwnFiles, AnOutputInAFolderNotYetMadeIsToldByItsPath) {
    const OrvaneTesting::TempDir dir;
    const BuildOwnFiles own(dir / "new" / "x.hdf");
    fs::create_directories(dir / "new");
    EXPECT_TRUE(own.contains(dir / "new" / "x.hdf"));
    EXPECT_TRUE(own.contains(dir / "new" / ".x.hdf.build-lock"));
    EXPECT_TRUE(own.contains(dir / "new" / "x-unfinished.hdf"));
    EXPECT_FALSE(own.contains(dir / "new" / "y.hdf"));
}

// A build whose staging folder could not be removed whole (a file system still mounted in it here)
// keeps its lock file, and once the build has let go of it the next build's sweep removes the
// folder; a folder whose lock was given up with it would stay in the temporary folder for good.
TEST(NativeCoreOwnFiles, AStageItsBuildCouldNotRemoveIsSweptByALaterBuild) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a file system in the staging folder needs root";
    const OrvaneTesting::TempDir temporary;
    fs::path stagePath;
    std::optional<OrvaneTesting::SmallFolder> busy;
    {
        const StageFolder stage(temporary.path(), "orvane-test-stage-");
        stagePath = stage.path();
        OrvaneTesting::writeText(stagePath / "copied.txt", "from the build");
        busy.emplace(stagePath / "busy", 1 << 20);
        stage.remove();
        ASSERT_TRUE(fs::exists(stagePath)) << "the mount keeps the folder from being removed";
        EXPECT_EQ(sweepEndedStageFolders(temporary.path(), "orvane-test-stage-"), std::vector<fs::path>{})
            << "a stage whose build still runs is kept";
    }
    ASSERT_TRUE(fs::exists(stagePath));
    busy.reset();
    EXPECT_EQ(sweepEndedStageFolders(temporary.path(), "orvane-test-stage-"),
              std::vector<fs::path>{stagePath});
    EXPECT_TRUE(fs::is_empty(temporary.path()));
}
