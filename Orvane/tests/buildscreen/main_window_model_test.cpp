// The main window's behaviour without a window: keeping the view model in step with the window's
// settings, the blank-mode guard, loading a blank-image profile and the debug variable.

#include <gtest/gtest.h>

#include <cstdlib>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/support/DesktopStandIns.hpp"
#include "Orvane/tests/support/PostedEvents.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using namespace BuildKit;
using AppCoreTestSupport::IsolatedUser;
namespace fs = std::filesystem;

namespace {

// What each test here works on, with the disk service, context and model wired to one view model.
// The member order matters: C++ destroys members in reverse, so the model goes before the context
// it was given, the context before the view model, and the user's settings last.
struct Window {
    IsolatedUser user;
    std::shared_ptr<AppCoreTestSupport::FixedDiskService> disks =
        std::make_shared<AppCoreTestSupport::FixedDiskService>();
    std::unique_ptr<MainViewModel> vm;
    std::unique_ptr<BuildScreenContext> context;
    std::unique_ptr<MainWindowModel> model;

    // The debug variable belongs to the whole process, so it is cleared here and again in the
    // destructor. Otherwise a value from the shell or an earlier test could pass for one the model
    // wrote.
    Window() {
        ::unsetenv(MainWindowModel::debugEnvironmentVariable);
        vm = std::make_unique<MainViewModel>(false, *user.defaults, user.secrets);
        // Set before the context and model exist, so that disk reads reach the service whose calls
        // the tests count.
        vm->setDiskService(disks);
        context = std::make_unique<BuildScreenContext>(*vm, *user.defaults, nullptr);
        model = std::make_unique<MainWindowModel>(*context);
    }
    ~Window() { ::unsetenv(MainWindowModel::debugEnvironmentVariable); }

    // Gives a missing variable its own text, so a test can tell "never set" from "0".
    std::string debugVariable() const {
        const char* value = std::getenv(MainWindowModel::debugEnvironmentVariable);
        return value ? value : "(unset)";
    }
    // Runs the event loop until a log line equals the whole text, because a line may arrive after
    // the call that caused it. The lines are fetched again on each pass.
    bool logged(const std::string& line) {
        return OrvaneTesting::spinUntil([&] {
            const auto& lines = vm->log().lines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }
};

fs::path blankProfile() {
    return fs::path(ORVANE_PROFILES_DIR) / "blank-emulator.json";
}

} // namespace

TEST(BuildScreenLogic, ComingOnScreenKeepsTheViewModelInStep) {
    Window w;
    w.user.defaults->setString("uiMode", "advanced");
    w.user.defaults->setBool("debugMode", true);
    BuildConfiguration c = w.vm->configuration();
    // Any size other than 32 will do: the check below then proves that showing the window changed
    // it.
    c.partitions.totalImageGB = 8;
    w.vm->setConfiguration(c);

    w.model->windowShown();
    EXPECT_FALSE(w.vm->isSimpleMode());
    EXPECT_EQ(w.vm->sectionPartitions().totalImageGB, 32) << "the window starts on the 32 GB preset";
    EXPECT_EQ(w.vm->sectionPartitions().sizeReductionMB, 1000);
    EXPECT_EQ(w.debugVariable(), "1");
    // The first read is the baseline for the count of 2 further down.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.disks->calls() == 1; }));

    // Later changes of the settings are followed by themselves.
    w.user.defaults->setString("uiMode", "simple");
    w.user.defaults->setBool("debugMode", false);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.vm->isSimpleMode() && w.debugVariable() == "0"; }))
        << "switched off is \"0\", never unset";

    // The disk filter re-reads the disk list once per change.
    OrvaneTesting::spinUntil([&] { return !w.vm->isRefreshingDisks(); });
    // Changed only after the wait for the first refresh to end, so the second read can be put down
    // to the filter alone.
    w.vm->setOnlyExternal(false);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.disks->calls() == 2; }));
    // clock-ok: a while for a third read that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(w.disks->calls(), 2);
}

TEST(BuildScreenLogic, BlankModeGuardSwitchesABlankModeTheSettingDoesNotOffer) {
    Window w;
    w.vm->setBuildMode(BuildMode::buildBlank); // as restored from the settings at start
    w.model->windowShown();
    EXPECT_EQ(w.vm->buildMode(), BuildMode::buildBootable);

    w.user.defaults->setBool("emu68.showBlankImageMode", true);
    AppCoreTestSupport::deliverPostedEvents(); // the settings' change signal, before the next change
    w.vm->setBuildMode(BuildMode::buildBlank);
    EXPECT_EQ(w.vm->buildMode(), BuildMode::buildBlank);
    // The mode is already blank here, so this tests the reaction to the setting itself, not to a
    // change of mode.
    w.user.defaults->setBool("emu68.showBlankImageMode", false);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.vm->buildMode() == BuildMode::buildBootable; }))
        << "switching the setting off in blank mode switches at once";
}

TEST(BuildScreenLogic, LoadingABlankProfileTurnsTheBlankModeOnFirst) {
    Window w;
    w.model->windowShown();
    // The setting is still off at this point. If the profile's mode were applied before the
    // setting is turned on, the guard tested above would switch it back to bootable.
    w.model->loadProfile(blankProfile());
    EXPECT_EQ(w.vm->buildMode(), BuildMode::buildBlank) << "built as saved, not turned into a bootable build";
    EXPECT_TRUE(w.user.defaults->boolForKey("emu68.showBlankImageMode"));
    EXPECT_TRUE(w.logged("Blank-image mode turned on in Settings to build this profile."));

    // With the mode offered already nothing is said.
    Window offered;
    offered.user.defaults->setBool("emu68.showBlankImageMode", true);
    offered.model->windowShown();
    offered.model->loadProfile(blankProfile());
    EXPECT_EQ(offered.vm->buildMode(), BuildMode::buildBlank);
    // clock-ok: a while for a line that must NOT come; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(200));
    const auto& lines = offered.vm->log().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Blank-image mode turned on in Settings to build this profile."),
              0);
}

TEST(BuildScreenLogic, LoadProfileRefusesWhatIsNotAProfileAndChangesNothing) {
    Window w;
    w.model->windowShown();
    const fs::path dir = w.user.dir / "inputs";
    // Makes both the inputs folder and, inside it, a directory whose name ends like a profile's.
    fs::create_directories(dir / "folder.json");
    OrvaneTesting::writeText(dir / "text.json", "not json at all");
    // Opening a FIFO for reading blocks while nobody writes to it, so a loader that simply opened
    // the path would hang. The assertion stops the test if the FIFO was not made, as the case
    // would then only repeat missing.json.
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    OrvaneTesting::writeText(dir / "big.json", "[");
    fs::resize_file(dir / "big.json", 100 * 1024 * 1024); // sparse: only its size matters
    const BuildConfiguration before = w.vm->configuration();
    for (const char* name : {"folder.json", "text.json", "fifo.json", "big.json", "missing.json"}) {
        // Every refusal starts with the same words, so the test waits for the log to grow;
        // searching for the text could find the line of an earlier file.
        const size_t linesBefore = w.vm->log().lines().size();
        w.model->loadProfile(dir / name);
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.vm->log().lines().size() > linesBefore; }))
            << name;
        // rfind with position 0 can match only at the start, so this is a "starts with" check.
        EXPECT_EQ(w.vm->log().lines().back().rfind("Failed to load profile: ", 0), 0u)
            << w.vm->log().lines().back();
        EXPECT_EQ(w.vm->configuration(), before) << name;
    }
}

TEST(BuildScreenLogic, DebugVariableChangesOnlyWhileNothingRuns) {
    Window w;
    w.model->windowShown();
    EXPECT_EQ(w.debugVariable(), "0");
    w.vm->buildController().begin(std::nullopt);
    w.user.defaults->setBool("debugMode", true);
    // clock-ok: a while for a change that must NOT come while the build runs; a slow machine only misses it
    OrvaneTesting::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(w.debugVariable(), "0") << "the build's threads may be reading the environment";
    // The setting is not written again after this, so the model has to pick up the change it held
    // back once the build ends.
    w.vm->buildController().finishSucceeded(true);
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return w.debugVariable() == "1"; }));
}

TEST(BuildScreenLogic, UnfinishedImageWording) {
    BuildController::UnfinishedImage image;
    image.url = "/tmp/out/card.img";
    // Sizes are worded in decimal units: 1,200,000,000 / 1,000,000,000 gives 1.2 GB, while
    // dividing by 1024 three times would give about 1.1.
    image.bytes = 1'200'000'000;
    image.wasCancelled = true;
    EXPECT_EQ(
        MainWindowModel::unfinishedImageMessage(image),
        "card.img is 1.2 GB and was left behind when you cancelled.\n\nIt is incomplete and will not boot. "
        "Keeping it is only useful to see how far the build got.");
    image.wasCancelled = false;
    EXPECT_NE(MainWindowModel::unfinishedImageMessage(image).find("left behind when the build failed."),
              std::string::npos);
    // Beside an earlier image, which the build never touched: the message names both.
    image.url = "/tmp/out/card-unfinished.img";
    // wasCancelled is still false from above, so the expected text combines the "build failed"
    // wording with the sentence about the earlier image.
    image.earlierImage = "/tmp/out/card.img";
    EXPECT_EQ(
        MainWindowModel::unfinishedImageMessage(image),
        "card-unfinished.img is 1.2 GB and was left behind when the build failed. card.img, the image that "
        "was there before, was not changed.\n\nIt is incomplete and will not boot. Keeping it is only "
        "useful to see how far the build got.");
}
