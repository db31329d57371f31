/*
 * Checks which files the model agrees to manage and how it opens, marks and closes them. Opening
 * and closing go on after the call returns, so the tests call settle before they read the outcome.
 * The activity state in the world is shared by the model, the build and the file manager: each
 * leaves its mark there or on the file, and the model must respect the others' marks and remove
 * its own. The tests cover refusals first, then a normal open and close, then a quick reopening.
 */
#include "Orvane/core/browser/DiskBrowserModel.hpp"
#include "Orvane/core/model/HeldHostFiles.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "testing/MakeAdf.hpp"

using namespace ManageTesting;
using Orvane::ManagePartition;

namespace {

// Builds an image but does not open it, so each test chooses its own target and the timing.
class ManageTargets : public ::testing::Test {
protected:
    ManageTargets() {
        buildHDF(image);
        model = world.makeModel();
    }
    ~ManageTargets() override {
        model->close();
        settle(*model);
    }

    // Declared before `image`, which is made from its temp folder, and before `model`, which is
    // therefore destroyed first.
    ManageWorld world;
    fs::path image = world.temp / "system.hdf";
    std::unique_ptr<Orvane::ManageSoftwareModel> model;
};

} // namespace

TEST_F(ManageTargets, RefusesWhatCannotBeManagedWithAClearText) {
    const fs::path adf = world.temp / "disk.adf";
    OrvaneTesting::makeAdf(adf, "Disk", {});
    const fs::path lha = world.temp / "tool.lha";
    OrvaneTesting::writeText(lha, lhaArchive({{"tool/Tool", "program"}}));
    const fs::path open = buildHDF(world.temp / "open.hdf");
    const fs::path built = buildHDF(world.temp / "built.hdf");
    // Kept in a variable to the end of the test, because the refusal below depends on open.hdf
    // still being held when the model tries it.
    const auto browsed = Orvane::HeldHostFiles::hold(open, Orvane::HeldHostFiles::Holder::fileManager);
    world.activity.setBuildingImagePath(built.string());

    struct Case {
        fs::path target;
        std::string error;
    };
    const std::vector<Case> cases{
        {adf, "disk.adf has no Amiga partitions."},
        {lha, "tool.lha has no Amiga partitions."},
        {open, "open.hdf is open in the Amiga File Manager. Close it there first."},
        {built, "built.hdf is currently being written by a build."},
    };
    // One model goes through all cases, so a refusal must also leave it ready for the next
    // attempt.
    for (const auto& c : cases) {
        model->openImage(c.target);
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->lastError(), c.error) << c.target;
        EXPECT_FALSE(model->hasTarget());
        EXPECT_FALSE(model->isBusy());
        // A refused file must not stay marked as managed, or it would look taken although nobody
        // has it open.
        EXPECT_FALSE(world.activity.managedImagePath());
    }
    model->openImage(world.temp / "gone.hdf");
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->lastError());
    // Only the beginning is compared; what follows the colon explains the failure and may differ
    // between systems.
    EXPECT_TRUE(model->lastError()->starts_with("Could not open gone.hdf: ")) << *model->lastError();
}

// An image that a build writes or that the file manager has open is refused under any of its
// names, not only the one the build or the file manager was given: a link to it, a second hard link.
TEST_F(ManageTargets, AnImageHeldElsewhereIsRefusedUnderEveryName) {
    const fs::path built = buildHDF(world.temp / "built.hdf");
    const fs::path open = buildHDF(world.temp / "open.hdf");
    // A symbolic link can be followed to the path it points to. A hard link cannot: it is a
    // second, equal name, so comparing paths does not show that it is the same file.
    fs::create_symlink(built, world.temp / "built-link.hdf");
    fs::create_hard_link(built, world.temp / "built-second.hdf");
    fs::create_hard_link(open, world.temp / "open-second.hdf");
    world.activity.setBuildingImagePath(built.string());
    // Uses the same world.activity as the model, which is how the model can learn what this file
    // manager has open.
    Orvane::DiskBrowserModel fileManager(world.devices, world.activity);
    // Filled by the callback and kept to the end of the test, so the opened source is not dropped
    // while the refusals are checked.
    std::optional<Orvane::Outcome<Orvane::OpenSourcePtr>> opened;
    fileManager.openSource(Orvane::BrowserSourceDescriptor{Orvane::BrowserSourceDescriptor::Image{open}},
                           nullptr, false, [&](auto outcome) { opened = std::move(outcome); });
    // The image must really be open before the model is tried, or the last case would test
    // nothing.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return opened.has_value(); }));
    ASSERT_TRUE(opened->ok());

    const std::vector<std::pair<fs::path, std::string>> cases{
        {world.temp / "built-link.hdf", "built-link.hdf is currently being written by a build."},
        {world.temp / "built-second.hdf", "built-second.hdf is currently being written by a build."},
        {world.temp / "open-second.hdf",
         "open-second.hdf is open in the Amiga File Manager. Close it there first."},
    };
    for (const auto& [target, error] : cases) {
        model->openImage(target);
        ASSERT_TRUE(settle(*model));
        // The message uses the name the user chose, "open-second.hdf", and not the name under
        // which the file is held.
        EXPECT_EQ(model->lastError(), error) << target;
        EXPECT_FALSE(model->hasTarget());
    }
    fileManager.closeAllSources();
    // Waits until the file manager's marks are gone, so that no closing is still under way when
    // the local objects are destroyed.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return world.activity.browserOpenKeys().empty(); }));
}

TEST_F(ManageTargets, OpensAnImageMarksItAndReleasesTheMarkOnlyAfterTheFlush) {
    model->openImage(image);
    // A second open while the first runs would interleave with it: it is refused.
    model->openImage(image);
    // Read before settle, so the refusal is there at once. The first open carries on and succeeds,
    // and its success does not clear this text, as the check after close shows.
    EXPECT_EQ(model->lastError(), "Another image or card is still being opened. Try again once it is open.");
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->session());
    EXPECT_EQ(model->imageURL(), fs::path(Orvane::BuildActivityState::standardizedPath(image)));
    EXPECT_EQ(model->targetName(), "system.hdf");
    EXPECT_EQ(model->partitionName(), "DH0");
    EXPECT_EQ(model->partitions(), (std::vector<ManagePartition>{{"DH0", "Workbench"}, {"DH1", "Work"}}));
    EXPECT_EQ(world.activity.managedImagePath(), image.string());
    EXPECT_FALSE(model->isBusy());
    // The window's state goes at once; the mark stays until the flush has ended.
    model->close();
    // Checked without settle in between: target, session and rows must be gone as soon as close
    // returns.
    EXPECT_FALSE(model->hasTarget());
    EXPECT_FALSE(model->session());
    EXPECT_TRUE(model->rows().empty());
    EXPECT_TRUE(model->lastError()) << "closing keeps the last error";
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(world.activity.managedImagePath());
}

TEST_F(ManageTargets, ReopeningTheSameImageAtOnceWaitsForTheOldClose) {
    // A receipt written through the first session must be on the disk before the next session
    // reads it, and each new session may open only once the old one has let go of the file.
    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    // perform returns once the job is done, so the receipt has been made before the first close
    // begins.
    model->session()->perform([](BuildKit::HostPackageManager& m) {
        writeOnVolume(m, "Tools/First/ReadMe", "readme");
        return m.adopt("first", "Tools/First", "1.0", 1);
    });
    for (int round = 0; round < 3; ++round) {
        // No settle between close and open: that is the case under test. An open during another
        // open is refused, but one during a close has to wait and then succeed, three times in a
        // row.
        model->close();
        model->openImage(image);
        ASSERT_TRUE(settle(*model));
        EXPECT_FALSE(model->lastError()) << *model->lastError();
        ASSERT_TRUE(model->session());
        // The old session's late release must not take away the mark that the new session has set.
        EXPECT_EQ(world.activity.managedImagePath(), image.string());
    }
    // Exactly one receipt: the reopenings neither lost it nor wrote it twice. ASSERT also guards
    // the access to element 0 that follows.
    ASSERT_EQ(model->db().receipts().size(), 1u);
    EXPECT_EQ(model->db().receipts()[0].id, "first");
}
