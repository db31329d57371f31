/*
 * Tests installing, removing, adopting and updating packages on a hard disk image that is built
 * anew for each test. A test first fills world.repository, then open() publishes it and opens the
 * image, and run() starts one operation, waits for its end and hands back the log lines it added.
 * Results are read from those lines, the last error, the rows and the receipts. Two tests also
 * close the model and list a volume with unadf, so that the files are seen by a reader other than
 * the program's own.
 */
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/CommandLineRebuild.hpp"

using namespace ManageTesting;
using Orvane::ManageRowStatus;
using Orvane::ManageSoftwareModel;

namespace {

class ManagePackages : public ::testing::Test {
protected:
    ManagePackages() { buildHDF(image); }
    ~ManagePackages() override {
        if (model) {
            model->close();
            settle(*model);
        }
    }

    // Publishes what world.repository holds at this moment. A package changed later needs another
    // publish() and a refresh(), as in the Update All test.
    void open() {
        world.publish();
        model = world.makeModel();
        model->openImage(image);
        ASSERT_TRUE(settle(*model));
        ASSERT_FALSE(model->lastError()) << *model->lastError();
        ASSERT_TRUE(model->session());
    }
    // Runs one operation to its end and answers the log lines it added.
    template <typename F> std::vector<std::string> run(F operation) {
        // The log is kept across operations, so its length beforehand marks where the new lines
        // start: with 3 lines before and 7 after, the last 4 are returned. They are copies and
        // stay valid when the next operation logs more.
        const size_t before = model->logLines().size();
        operation(*model);
        EXPECT_TRUE(settle(*model));
        EXPECT_FALSE(model->isBusy());
        return {model->logLines().begin() + static_cast<std::ptrdiff_t>(before), model->logLines().end()};
    }
    // Answers "id version" in the order the database keeps, so a test to which the order does not
    // matter has to sort.
    std::vector<std::string> receiptIDs() const {
        std::vector<std::string> ids;
        for (const auto& r : model->db().receipts())
            ids.push_back(r.id + " " + r.version);
        return ids;
    }
    // Compares whole lines, not parts of them: a different version or file count in the text is a
    // miss.
    bool containsLine(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    ManageWorld world;
    // Must stay below world, whose temporary folder it uses: members are initialised in the order
    // they are declared. The model comes last so that it is destroyed first.
    fs::path image = world.temp / "system.hdf";
    std::unique_ptr<ManageSoftwareModel> model;
};

} // namespace

TEST_F(ManagePackages, InstallsDependenciesFirstAndSkipsWhatCannotBeInstalledHere) {
    auto lib = pinnedPackage(world, "lib", "1.0", {{"Lib", "library"}});
    auto buildTime = pinnedPackage(world, "bt", "1.0", {{"Bt", "x"}});
    // A capability that only an image build offers makes this package one that cannot be installed
    // on a finished image.
    buildTime.requiredCapabilities = {"installer-script-v1"};
    auto app = pinnedPackage(world, "app", "2.0", {{"App", "program"}, {"Docs/ReadMe", "read me"}});
    // One dependency of each kind: lib can be installed, bt is for build time only and ghost is
    // not in the catalog. The last two give a warning and do not stop the app.
    app.deps = {{"lib", std::nullopt}, {"bt", std::nullopt}, {"ghost", std::nullopt}};
    world.repository.packages = {lib, buildTime, app};
    open();

    const auto lines = run([](ManageSoftwareModel& m) { m.install("app"); });
    EXPECT_FALSE(model->lastError()) << *model->lastError();
    EXPECT_TRUE(containsLine(lines, "WARNING: dependency 'ghost' (needed by app) is not in the catalog."));
    EXPECT_TRUE(containsLine(lines, "WARNING: dependency 'bt' is build-time only and not installed."));
    EXPECT_TRUE(containsLine(lines, "Installing dependency lib…"));
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    // The dependency has to be finished before the app is even downloaded, not just before it is
    // installed.
    EXPECT_LT(at("Installed lib 1.0"), at("Downloading app…"));
    EXPECT_TRUE(containsLine(lines, "Installed app 2.0"));
    auto receipts = receiptIDs();
    std::sort(receipts.begin(), receipts.end());
    EXPECT_EQ(receipts, (std::vector<std::string>{"app 2.0", "lib 1.0"}));

    // What an independent FFS reader finds on the boot partition.
    model->close();
    // Closed first, so that the image is complete on disk and no longer in use when unadf reads
    // it.
    ASSERT_TRUE(settle(*model));
    const std::string listing = unadfListing(image, "DH0", world.temp.path());
    for (const std::string& path : {"Programs/app/App", "Programs/app/Docs/ReadMe", "Programs/lib/Lib",
                                    "Tools/Orvane/db/installed.txt"})
        EXPECT_NE(listing.find(path), std::string::npos) << path << "\n" << listing;
    EXPECT_EQ(listing.find("Programs/bt"), std::string::npos);
}

TEST_F(ManagePackages, AFailureStopsTheRestAndLeavesTheRowsAsTheyWere) {
    auto first = pinnedPackage(world, "first", "1.0", {{"First", "1"}});
    auto second = pinnedPackage(world, "second", "1.0", {{"Second", "2"}});
    second.archive->sha256 = std::string(64, 'b'); // the server's file does not match the pin
    auto third = pinnedPackage(world, "third", "1.0", {{"Third", "3"}});
    // The order matters: first is installed, second then fails on its checksum, and third is never
    // reached.
    third.deps = {{"first", std::nullopt}, {"second", std::nullopt}};
    world.repository.packages = {first, second, third};
    open();
    // A copy, so that it can still be compared after the operation. The failed install leaves the
    // rows alone although first did land; only the refresh further down brings them up to date.
    const auto rowsBefore = model->rows();

    const auto lines = run([](ManageSoftwareModel& m) { m.install("third"); });
    EXPECT_EQ(model->lastError(), "Install failed: second.lha: SHA-256 mismatch — refusing.");
    EXPECT_FALSE(containsLine(lines, "Downloading third…"));
    EXPECT_EQ(model->rows(), rowsBefore) << "no refresh after a failure";
    EXPECT_EQ(OrvaneCoreTesting::folderEntries(world.cacheDir), (std::vector<std::string>{"first.lha"}))
        << "neither a .part nor the refused file stays in the cache";

    // The first package did land: a refresh shows it.
    run([](ManageSoftwareModel& m) { m.refresh(); });
    ASSERT_FALSE(model->rows().empty());
    EXPECT_EQ(model->rows().front().id, "first");
    EXPECT_EQ(model->rows().front().status, ManageRowStatus::installed("1.0"));
}

// A script builds the image again while it is open here: the file the window has open is then one
// nobody sees any more, and what were installed into it would be lost with it. The install is
// refused with the reason, the target is closed rather than shown with another image's packages,
// and the new image is left as the build made it; opened again, it takes the install.
TEST_F(ManagePackages, AnImageBuiltAgainMeanwhileIsNotWrittenAndIsClosed) {
    world.repository.packages = {pinnedPackage(world, "tool", "1.0", {{"Tool", "program"}})};
    open();
    OrvaneCoreTesting::rebuildWithOrvane(image);
    // Taken after the rebuild and compared only after one more settle(), so that a late write by
    // the target being closed would show as well.
    const std::string rebuilt = OrvaneTesting::sparseFileDigest(image);

    run([](ManageSoftwareModel& m) { m.install("tool"); });
    EXPECT_EQ(model->lastError(),
              "system.hdf was replaced by another file since it was opened here; nothing was "
              "written. Reopen it to see it as it is now.");
    EXPECT_FALSE(model->hasTarget());
    EXPECT_TRUE(model->rows().empty());
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(OrvaneTesting::sparseFileDigest(image), rebuilt);

    model->openImage(image);
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(model->session()) << model->lastError().value_or("");
    run([](ManageSoftwareModel& m) { m.install("tool"); });
    EXPECT_FALSE(model->lastError()) << *model->lastError();
    EXPECT_EQ(receiptIDs(), std::vector<std::string>{"tool 1.0"});
}

TEST_F(ManagePackages, ACachedArchiveIsUsedOnlyWhenItMatchesThePin) {
    world.repository.packages = {pinnedPackage(world, "tool", "1.0", {{"Tool", "the real one"}})};
    // A file of the same name, but not the pinned one: an older version or a swapped file.
    OrvaneTesting::writeText(world.cacheDir / "tool.lha", lhaArchive({{"tool/Tool", "tampered"}}));
    open();
    const auto lines = run([](ManageSoftwareModel& m) { m.install("tool"); });
    EXPECT_TRUE(containsLine(lines, "Downloading tool…"));
    EXPECT_FALSE(model->lastError()) << *model->lastError();
    EXPECT_EQ(world.server.requestCount("/archives/1.0/tool.lha"), 1);
    // Now the cached file is the pinned one: it is installed again without a download.
    const auto again = run([](ManageSoftwareModel& m) { m.install("tool"); });
    EXPECT_FALSE(containsLine(again, "Downloading tool…"));
    EXPECT_EQ(world.server.requestCount("/archives/1.0/tool.lha"), 1);
    const auto text = model->session()->perform(
        [](BuildKit::HostPackageManager& m) { return m.readVolumeText("Programs/tool/Tool"); });
    EXPECT_EQ(text, "the real one");
}

TEST_F(ManagePackages, RefusalsNameWhatIsWrong) {
    auto patched = pinnedPackage(world, "patched", "1.0", {{"P", "p"}});
    patched.requiredCapabilities = {"icon-patch-v1"};
    auto generic = pinnedPackage(world, "generic", "1.0", {{"G", "g"}});
    // Without a recipe the package has no place of its own and goes by the install drawer setting.
    // That is why the unknown drive DH9: stops this one.
    generic.recipe.reset();
    generic.requiredCapabilities.clear();
    auto nothing = recipeEntry("nothing", "1.0");
    world.repository.packages = {patched, generic, nothing};
    open();

    run([](ManageSoftwareModel& m) { m.install("patched"); });
    EXPECT_EQ(model->lastError(), "patched can only be installed at build time (icon-patch-v1).");
    EXPECT_TRUE(fs::exists(world.cacheDir / "patched.lha")) << "refused only after the fetch";

    model->setInstallDirRel("DH9:Programs");
    run([](ManageSoftwareModel& m) { m.install("generic"); });
    EXPECT_EQ(model->lastError(),
              "DH9: is not a drive of this image — pick an install drawer on one of its volumes "
              "(Install Drawer menu).");

    const auto lines = run([](ManageSoftwareModel& m) { m.install("nothing"); });
    EXPECT_EQ(model->lastError(), "nothing has no install recipe yet — rebuild the image to include it.");
    // Refused before anything is logged, so no download was started.
    EXPECT_TRUE(lines.empty());

    // Cleared so that the last check can tell: an id that is not in the catalog is passed over
    // without a log line and without an error.
    model->setLastError(std::nullopt);
    const auto none = run([](ManageSoftwareModel& m) { m.install("not-in-the-index"); });
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(model->lastError());

    // Without a recipe the archive goes into a drawer of the install drawer, here on DH1.
    model->setInstallDirRel("Work:Programs");
    run([](ManageSoftwareModel& m) { m.install("generic"); });
    EXPECT_FALSE(model->lastError()) << *model->lastError();
    // unadf reads DH1 this time, because "Work:" is the name of the second volume. The model is
    // closed before that, as above.
    model->close();
    ASSERT_TRUE(settle(*model));
    const std::string work = unadfListing(image, "DH1", world.temp.path());
    EXPECT_NE(work.find("Programs/generic/G"), std::string::npos) << work;
}

TEST_F(ManagePackages, RemoveAskesBeforeDeletingChangedFilesAndAdoptRecordsADrawer) {
    world.repository.packages = {
        pinnedPackage(world, "tool", "1.0", {{"Tool", "program"}, {"Tool.cfg", "cfg"}})};
    open();
    run([](ManageSoftwareModel& m) { m.install("tool"); });
    // Written through the session and not by an install, so Tool.cfg no longer matches what the
    // receipt recorded for it.
    model->session()->perform([](BuildKit::HostPackageManager& m) {
        writeOnVolume(m, "Programs/tool/Tool.cfg", "changed by the user");
    });

    // Without force the model deletes nothing and asks instead: pendingForceRemoval names the
    // package and only the changed file, not Tool, which is as it was installed.
    const auto refused = run([](ManageSoftwareModel& m) { m.remove("tool", false); });
    ASSERT_TRUE(model->pendingForceRemoval());
    EXPECT_EQ(model->pendingForceRemoval()->id, "tool");
    EXPECT_EQ(model->pendingForceRemoval()->blockers, std::vector<std::string>{"DH0:Programs/tool/Tool.cfg"});
    EXPECT_FALSE(containsLine(refused, "Removed tool (0 file(s))"));

    model->setPendingForceRemoval(std::nullopt);
    // With force the changed file goes too, hence 2 files. The receipt goes with them, so the
    // removal after this one finds no such package and fails.
    const auto removed = run([](ManageSoftwareModel& m) { m.remove("tool", true); });
    EXPECT_TRUE(containsLine(removed, "Removed tool (2 file(s))"));
    EXPECT_TRUE(model->db().receipts().empty());

    run([](ManageSoftwareModel& m) { m.remove("tool", false); });
    ASSERT_TRUE(model->lastError());
    EXPECT_TRUE(model->lastError()->starts_with("Remove failed: ")) << *model->lastError();

    model->session()->perform(
        [](BuildKit::HostPackageManager& m) { writeOnVolume(m, "Programs/Mine/Mine", "own"); });
    // The drawer is recorded under its device name: "SYS:Programs/Mine" and plain "Programs/Mine"
    // both end up as DH0:Programs/Mine. Adopting "MINE" after "mine" replaces the record, so ids
    // that differ only in case count as the same package here.
    EXPECT_TRUE(containsLine(run([](ManageSoftwareModel& m) { m.adopt("mine", "SYS:Programs/Mine", "1.0"); }),
                             "Adopted mine at DH0:Programs/Mine: 1 file(s)"));
    EXPECT_TRUE(containsLine(run([](ManageSoftwareModel& m) { m.adopt("MINE", "Programs/Mine", "1.1"); }),
                             "Adopted MINE at DH0:Programs/Mine: 1 file(s) (replaced the previous record)"));
    run([](ManageSoftwareModel& m) { m.adopt("empty", "Programs/Nothing", "1"); });
    EXPECT_EQ(model->lastError(),
              "No files found in Programs/Nothing — pick the drawer that contains the application.");
}

TEST_F(ManagePackages, UpdateAllGoesOnAfterAFailureAndCountsEveryAttempt) {
    std::vector<PackageIndex::Entry> old;
    for (const std::string id : {"a", "b", "c"})
        old.push_back(pinnedPackage(world, id, "1.0", {{"File", id + " 1.0"}}));
    world.repository.packages = old;
    open();
    // Nothing is installed yet, so there is nothing to update and exactly one line is logged.
    EXPECT_EQ(run([](ManageSoftwareModel& m) { m.updateAll(); }),
              std::vector<std::string>{"Everything is up to date."});
    for (const std::string id : {"a", "b", "c"})
        run([&](ManageSoftwareModel& m) { m.install(id); });

    // The version has to rise with the new packages: an index older than the stored one is not
    // taken.
    world.repository.indexVersion = 2;
    world.repository.packages.clear();
    for (const std::string id : {"a", "b", "c"})
        world.repository.packages.push_back(pinnedPackage(world, id, "2.0", {{"File", id + " 2.0"}}));
    // Entry 1 is b, the middle one, so the test sees both that a was updated before the failure
    // and that c still is after it. 64 hex digits are a well-formed SHA-256, so it is the
    // comparison that fails.
    world.repository.packages[1].archive->sha256 = std::string(64, '0');
    world.publish();
    run([](ManageSoftwareModel& m) { m.refresh(); });
    ASSERT_EQ(model->updateCount(), 3);

    const auto lines = run([](ManageSoftwareModel& m) { m.updateAll(); });
    // The count is of attempts: 3 were processed though only a and c reached 2.0. The error of b
    // also outlasts the success of c.
    EXPECT_EQ(lines.back(), "Update All: 3 package(s) processed.");
    EXPECT_EQ(model->lastError(), "Install failed: b.lha: SHA-256 mismatch — refusing.");
    EXPECT_EQ(receiptIDs(), (std::vector<std::string>{"a 2.0", "b 1.0", "c 2.0"}));
}
