/*
 * Drives a BuildController through begin, run, requestCancel and finish, and checks what each
 * outcome leaves behind: log lines, status text, reported errors, dock calls and files on disk.
 * The Harness joins the controller to a BuildLogModel, a recording dock tile and a clock that
 * stands still until a test moves it, so the times in the log lines are exact. A test either calls
 * begin and then finish directly, or hands its steps to run and spins the event loop until
 * buildEnded arrives. In both cases begin comes first, because it names the working image the
 * steps write to. The end-to-end tests send the default engines through the same path and read the
 * log and the emulator configurations that result.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "Orvane/core/desktop/DockTile.hpp"
#include "Orvane/core/model/BuildError.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildController.hpp"
#include "Orvane/core/run/BuildLogModel.hpp"
#include "Orvane/core/run/BuildProgressParser.hpp"
#include "Orvane/core/run/BuildStartSummary.hpp"
#include "Orvane/core/run/BuildStatusNotifier.hpp"
#include "Orvane/core/run/EmulatorConfigs.hpp"
#include "Orvane/core/run/NativeBuildRun.hpp"
#include "Orvane/tests/support/FsUaeRun.hpp"
#include "testing/TestText.hpp"
#include "Orvane/tests/support/WaitingEngine.hpp"
#include "buildkit/model/BuildConfiguration.hpp"
#include "buildkit/model/BuildEnvironment.hpp"
#include "buildkit/model/BuildProfileFile.hpp"
#include "buildkit/model/BuildSettings.hpp"
#include "buildkit/nativecore/NativeBuildEngine.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"

using namespace Orvane;
using OrvaneTesting::spinUntil;
using OrvaneTesting::TempDir;
namespace fs = std::filesystem;
using OrvaneTesting::fileText;
using OrvaneTesting::textLines;
// clock-ok: the type of the controller's injected clock; the test sets its time
using Clock = std::chrono::system_clock;

namespace {

// Keeps the dock calls in order as plain text, so that a test can compare the whole sequence at
// once. A label becomes "badge OK", for example, and an empty one "badge none".
struct DockRecorder : DockTile {
    std::vector<std::string> calls;
    void setBadgeLabel(const std::optional<std::string>& label) override {
        calls.push_back(label ? "badge " + *label : "badge none");
    }
    void requestCriticalAttention() override { calls.push_back("attention"); }
};

// The controller wired to a log model as the main view model wires it, with a clock the test moves,
// a dock tile that records and a notifier whose bus is not connected (nothing can be posted).
struct Harness {
    // Declared first and so destroyed last: the log model below gets a path inside this folder and
    // is gone before it.
    TempDir dir;
    BuildActivityState activity;
    std::shared_ptr<DockRecorder> dock = std::make_shared<DockRecorder>();
    // Shares the dock with the harness, so the tests can read through their own pointer what the
    // notifier did to it.
    BuildStatusNotifier notifier{QDBusConnection(QStringLiteral("orvane-no-bus")), nullptr, dock};
    BuildLogModel logModel{dir / "Logs"};
    // Declared after the notifier and the activity state, whose addresses it receives, so that it
    // is destroyed before them.
    BuildController controller;
    // A fixed start. Unless a test moves it, a build takes no time at all, hence the "after 0s" in
    // the expected lines.
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1'800'000'000));
    // One entry for each reportError call. The empty optional is a value with a meaning of its
    // own: a cancelled build reports it, while a success adds no entry.
    std::vector<std::optional<std::string>> reported;
    // The progress as it stood after each logged line, to show that it never falls back.
    std::vector<double> fractions;

    explicit Harness(bool headless = false) : controller(headless, &notifier, &activity) {
        // This callback and those below hold the harness's own address, so a harness must stay
        // where it was made; the helpers take it by reference.
        controller.setClock([this] { return now; });
        controller.log = [this](const std::string& line) { logModel.append(line); };
        controller.saveLog = [this] { logModel.save(); };
        controller.reportError = [this](const std::optional<std::string>& m) { reported.push_back(m); };
        // Closes the circle: the controller logs through the model, the model hands each line to
        // this handler, and a line that the parser recognises moves the controller's progress. The
        // fraction is recorded for the other lines too.
        logModel.onLine = [this](const std::string& line) {
            if (const auto update = BuildProgressParser::parse(line))
                controller.progress()->apply(*update);
            fractions.push_back(controller.progress()->fraction());
        };
    }

    // Saves first, because appended lines wait in a queue until the event loop or a save takes
    // them. Without that the last lines of a build could be missing from the list.
    std::vector<std::string> lines() {
        logModel.save();
        return logModel.lines();
    }
    // Compares only the start of a line, so a test can leave out a tail that varies. It searches
    // the whole list, not just the last line.
    bool logged(const std::string& prefix) {
        for (const auto& line : lines())
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    // "NOTE: NAME (SIZE" followed by `ending`, whatever size the filesystem gives the file.
    bool loggedNote(const std::string& name, const std::string& ending) {
        // The length is checked before the ending is compared, because the unsigned subtraction
        // would wrap round for a line shorter than the ending.
        for (const auto& line : lines())
            if (line.rfind("NOTE: " + name + " (", 0) == 0 && line.size() > ending.size() &&
                line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
                return true;
        // Prints the log on a miss, since the caller's EXPECT_TRUE would show no more than
        // "false".
        ADD_FAILURE() << ::testing::PrintToString(lines());
        return false;
    }
    // Waits for the end of the build, so the steps may hold references to the caller's locals. On
    // a timeout the ASSERT leaves only this helper, and the caller carries on.
    void runToEnd(BuildController::BuildStep build, BuildController::DeliverStep deliver = {}) {
        // Set up before run, so that a signal that comes at once is counted as well.
        QSignalSpy ended(&controller, &BuildController::buildEnded);
        controller.run(std::move(build), std::move(deliver));
        ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));
        // The controller must have let go of its task by the time the end is seen; tests begin the
        // next build straight after this.
        EXPECT_FALSE(controller.hasTask());
    }
};

// A build that waits for its cancel, run as the main view model runs one: the engine behind the
// dispatch writes the working image the controller named. The test waits for `engine->started`.
BuildController::BuildStep waitingStep(Harness& h,
                                       std::shared_ptr<AppCoreTestSupport::WaitingEngine> engine) {
    // Both paths are read here, on the test's thread, and copied into the settings. This needs an
    // earlier begin, as they are dereferenced without a check.
    BuildKit::BuildSettings settings;
    settings.imagePath = h.controller.imageURL()->string();
    settings.workingImagePath = h.controller.workingImageURL()->string();
    // The step has its own copies of the settings and the appender and a share of the engine. It
    // refers to nothing in the harness, while the test keeps its own pointer to the engine to poll
    // `started`.
    return [engine, settings, appender = h.logModel.appender()](std::stop_token stop) {
        runNativeBuild(settings, appender, stop, {engine});
    };
}

// `bytes` is what the engine puts into the working image before it waits; with nullopt it writes
// no file.
std::shared_ptr<AppCoreTestSupport::WaitingEngine> waitingEngine(std::optional<std::string> bytes) {
    auto engine = std::make_shared<AppCoreTestSupport::WaitingEngine>();
    engine->bytes = std::move(bytes);
    return engine;
}

// Runs a waiting build to `image` that writes `bytes` and cancels it once it waits.
void cancelWaitingBuild(Harness& h, const fs::path& image, std::optional<std::string> bytes) {
    // Must come before waitingStep, which reads the image paths from the controller.
    h.controller.begin(image);
    QSignalSpy ended(&h.controller, &BuildController::buildEnded);
    const auto engine = waitingEngine(std::move(bytes));
    h.controller.run(waitingStep(h, engine), {});
    // Without this wait the cancel could arrive before the engine has begun, and whether a partial
    // file exists would be a matter of timing.
    ASSERT_TRUE(spinUntil([&] { return engine->started.load(); }));
    h.controller.requestCancel();
    // requestCancel only asks for the stop. The outcome can be checked once buildEnded has come.
    ASSERT_TRUE(spinUntil([&] { return ended.count() == 1; }));
}

// Sorted because directory_iterator gives no fixed order. Upper case sorts before lower case, so
// "Logs" comes first in the expected lists.
std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Hours are not folded into days, and below the largest unit the smaller ones stay even at zero:
// 3600 gives "1h 0m 0s". 90061 is 25 * 3600 + 60 + 1 and gives "25h 1m 1s".
TEST(BuildController, DurationTexts) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0s"},         {9, "9s"},          {59, "59s"},        {60, "1m 0s"},       {123, "2m 3s"},
        {3599, "59m 59s"}, {3600, "1h 0m 0s"}, {3725, "1h 2m 5s"}, {90061, "25h 1m 1s"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(BuildController::durationText(seconds), text) << seconds;

    Harness h;
    h.controller.begin(h.dir / "a.hdf");
    // 59.9 seconds must show as 59s: the elapsed time is cut to whole seconds, not rounded up to
    // "1m 0s".
    h.now += std::chrono::milliseconds(59'900);
    h.controller.finish(std::make_exception_ptr(BuildError::commandFailed("boom")));
    // The log shows a BuildError with its case name and quoted text, where a std::runtime_error
    // appears as its bare message.
    EXPECT_TRUE(h.logged("❌ Build failed after 59s: BuildError.commandFailed(\"boom\")"));
}

TEST(BuildController, BeginMarksTheImageBusyAndResetsProgress) {
    Harness h;
    // Moves the progress away from its starting state, so that the zero fraction below proves a
    // reset by begin.
    h.controller.progress()->apply({5, 10, "x", BuildPhase::building});
    // The path contains ".." and "sub" does not exist; the activity state must still hold the
    // plain path of out.hdf.
    h.controller.begin(h.dir / "sub" / ".." / "out.hdf");
    EXPECT_TRUE(h.controller.isBuilding());
    EXPECT_EQ(h.activity.buildingImagePath(), (h.dir / "out.hdf").string());
    EXPECT_EQ(h.controller.progress()->fraction(), 0);
    EXPECT_EQ(h.controller.progress()->statusText(), "Starting…");
    // Taking the old badge away is the one dock call that begin makes.
    EXPECT_EQ(h.dock->calls, std::vector<std::string>{"badge none"});

    // The argument says whether the image was delivered. True gives the ✅ line and the OK badge,
    // although this test never wrote out.hdf.
    h.controller.finishSucceeded(true);
    EXPECT_FALSE(h.activity.buildingImagePath());
    EXPECT_EQ(h.controller.progress()->statusText(), "Done");
    const auto lines = h.lines();
    ASSERT_FALSE(lines.empty());
    // What stands between the square brackets is left open; only the start and the end of the line
    // are compared.
    EXPECT_EQ(lines.back().rfind("✅ Build complete: out.hdf [", 0), 0u) << lines.back();
    // Counts bytes, not characters. The dash takes three in UTF-8, so "] — 0s" is 1 + 1 + 3 + 1 +
    // 2 = 8.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 8), "] — 0s") << lines.back();
    EXPECT_TRUE(h.reported.empty()) << "success reports no error";
    EXPECT_EQ(h.dock->calls.back(), "badge OK");
}

TEST(BuildController, SuccessWithoutImageAndWithoutDelivery) {
    Harness h;
    // Without an image path the end line says "image" where the file name would stand.
    h.controller.begin(std::nullopt);
    h.controller.finishSucceeded(false);
    const auto last = h.lines().back();
    EXPECT_EQ(last.rfind("⚠️ Image built: image [", 0), 0u) << last;
    EXPECT_NE(last.find(", but the card does not hold it (see above)."), std::string::npos);
    // A build that was not delivered asks for attention on top of the "!" badge.
    EXPECT_EQ(h.dock->calls, (std::vector<std::string>{"badge none", "badge !", "attention"}));
}

// A build whose record says some of what was chosen did not reach the image ends with the summary
// (installed, each part left out with its reason) and says so in the end line, the status text and
// the badge; a part one step left out and another installed is no loss. The next build begins with
// a fresh record.
TEST(BuildController, ASuccessThatLeftPackagesOutSaysSoEverywhere) {
    Harness h;
    // Has to come before expect, because a new build starts a new record and would drop what was
    // announced earlier.
    h.controller.begin(h.dir / "p.hdf");
    // Gives the record display names for file names: renderlib.lha is later listed as
    // render.library. A part that was not announced, such as CLICon, is listed under the name it
    // was recorded with.
    h.controller.outcome()->expect(
        {{"sysinfo", "SysInfo", "SysInfo.lha", {}}, {"renderlib", "render.library", "renderlib.lha", {}}});
    // The delivery step returns true, so the warning line and the "!" badge can only come from the
    // parts left out.
    h.runToEnd(
        [&](std::stop_token) {
            h.controller.outcome()->leftOut("SysInfo.lha", "no row installs it");
            h.controller.outcome()->installed("renderlib.lha");
            // Left out first and installed afterwards: the success cancels the loss, and Picasso96
            // must show up under "Installed" only.
            h.controller.outcome()->leftOut("Picasso96", "offline");
            h.controller.outcome()->installed("Picasso96");
            h.controller.outcome()->leftOut("CLICon", "offline");
            h.controller.outcome()->leftOut("mecho", "offline");
        },
        [](std::stop_token) { return true; });
    const auto lines = h.lines();
    const auto at = std::find(lines.begin(), lines.end(), "Summary of p.hdf:");
    ASSERT_NE(at, lines.end());
    // Takes everything between the heading and the end line, so an extra or missing summary line
    // fails as well.
    EXPECT_EQ(std::vector<std::string>(at + 1, lines.end() - 1),
              (std::vector<std::string>{"  Installed: render.library, Picasso96",
                                        "  Left out: SysInfo — no row installs it",
                                        "  Left out: CLICon — offline", "  Left out: mecho — offline"}));
    EXPECT_EQ(lines.back().rfind("⚠️ Build complete without SysInfo, CLICon, mecho: p.hdf [", 0), 0u)
        << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" (see the summary above).")) << lines.back();
    EXPECT_FALSE(h.logged("✅"));
    // The end line names all three parts, but the status text names two and counts the rest: 3 - 2
    // gives "and 1 more".
    EXPECT_EQ(h.controller.progress()->statusText(), "Done — left out: SysInfo, CLICon and 1 more");
    EXPECT_EQ(h.controller.doneText(), "Done — left out: SysInfo, CLICon and 1 more");
    // Here the "!" badge is the last dock call. No request for attention follows it, unlike after
    // a failed delivery.
    EXPECT_EQ(h.dock->calls.back(), "badge !");

    // This build records nothing, so a loss that still showed would have come from the first one.
    h.controller.begin(h.dir / "p.hdf");
    h.runToEnd([](std::stop_token) {}, [](std::stop_token) { return true; });
    EXPECT_TRUE(h.logged("✅ Build complete: p.hdf ["));
    EXPECT_EQ(h.controller.progress()->statusText(), "Done");
    EXPECT_EQ(h.dock->calls.back(), "badge OK");
}

TEST(BuildController, FailureReportsAndCancelRulesHold) {
    Harness h;
    // Nothing runs: a cancel request does nothing.
    h.controller.requestCancel();
    EXPECT_FALSE(h.controller.isCancellingBuild());

    h.controller.begin(h.dir / "x.hdf");
    h.controller.finish(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_EQ(h.reported.size(), 1u);
    // The reported text leaves out the duration, which only the log line carries.
    EXPECT_EQ(h.reported[0], "Build failed: disk full");
    EXPECT_TRUE(h.logged("❌ Build failed after 0s: disk full"));

    // An unrelated error after a cancel request counts as a cancel; a second request is ignored.
    h.controller.begin(h.dir / "x.hdf");
    // begin alone makes the build cancellable; run was not called in this test.
    h.controller.requestCancel();
    h.controller.requestCancel();
    EXPECT_EQ(h.controller.progress()->statusText(), "Cancelling…");
    h.controller.finish(std::make_exception_ptr(std::runtime_error("unrelated")));
    EXPECT_EQ(h.reported.back(), std::nullopt);
    EXPECT_EQ(h.controller.progress()->statusText(), "Cancelled");
    EXPECT_FALSE(h.controller.isCancellingBuild());
    // Each comparison adds 0 or 1, so this counts whole matching lines. A 2 would mean that the
    // second request was logged too.
    int cancelRequests = 0;
    for (const auto& line : h.lines())
        cancelRequests += line == "⏹ Cancel requested — stopping at the next safe point…";
    EXPECT_EQ(cancelRequests, 1);
    EXPECT_TRUE(h.logged("⏹ Build cancelled after 0s"));
    EXPECT_FALSE(h.controller.unfinishedImage()) << "no file was made";
}

TEST(BuildController, AFailedOrCancelledBuildNeverReplacesTheImageThatWasThere) {
    // The builds below write 'B' or "partial", so a single overwritten byte of the earlier image
    // shows in the comparison.
    const std::string earlierBytes(8192, 'A');
    // A cancelled build that wrote nothing yet: no question, and nothing of it is left.
    {
        Harness h;
        const fs::path image = h.dir / "earlier.hdf";
        OrvaneTesting::writeText(image, earlierBytes);
        cancelWaitingBuild(h, image, std::nullopt);
        EXPECT_TRUE(h.logged("⏹ Build cancelled after "));
        EXPECT_TRUE(h.logged("==> Native build engine (WaitingEngine): handling this configuration"));
        EXPECT_EQ(h.controller.progress()->statusText(), "Cancelled");
        EXPECT_EQ(h.reported, std::vector<std::optional<std::string>>{std::nullopt});
        EXPECT_FALSE(h.controller.unfinishedImage());
        EXPECT_FALSE(h.logged("NOTE: "));
        EXPECT_EQ(fileText(image), earlierBytes);
        // Compares the whole folder, so a working file left behind under whatever name would be
        // noticed.
        EXPECT_EQ(folderNames(h.dir / "."), (std::vector<std::string>{"Logs", "earlier.hdf"}));
        EXPECT_EQ(h.dock->calls, std::vector<std::string>{"badge none"}) << "a cancel is not reported";
    }
    // The build got some way: the earlier image stays byte for byte, the unfinished one is offered
    // under its own name, and deleting it deletes only it.
    {
        Harness h;
        const fs::path image = h.dir / "boot.hdf";
        const fs::path unfinished = h.dir / "boot-unfinished.hdf";
        OrvaneTesting::writeText(image, earlierBytes);
        cancelWaitingBuild(h, image, std::string(100, 'B'));
        ASSERT_TRUE(h.controller.unfinishedImage());
        EXPECT_TRUE(h.controller.unfinishedImage()->wasCancelled);
        // The partial bytes end up under the output's name with "-unfinished" put before the
        // extension.
        EXPECT_EQ(h.controller.unfinishedImage()->url, unfinished);
        // Set because a file stood at the output. In the last block nothing does: the field is
        // empty, and the note ends after "is incomplete."
        EXPECT_EQ(h.controller.unfinishedImage()->earlierImage, image);
        EXPECT_TRUE(h.loggedNote("boot-unfinished.hdf", ") is incomplete; boot.hdf was not changed."));
        EXPECT_EQ(fileText(image), earlierBytes);
        EXPECT_EQ(fileText(unfinished), std::string(100, 'B'));
        // Copied now, because resolving clears unfinishedImage. Later questions must carry another
        // id than this one, which has been answered by then.
        const auto firstId = h.controller.unfinishedImage()->id;

        // False is the answer "delete", true the answer "keep".
        h.controller.resolveUnfinishedImage(false);
        EXPECT_FALSE(fs::exists(unfinished));
        EXPECT_EQ(fileText(image), earlierBytes);
        EXPECT_FALSE(h.controller.unfinishedImage());
        EXPECT_TRUE(h.logged("Removed the incomplete image boot-unfinished.hdf."));

        // Kept twice: the second one takes the next free name; a file gone before the answer is
        // only a warning.
        for (const char* name : {"boot-unfinished.hdf", "boot-unfinished-2.hdf"}) {
            h.controller.begin(image);
            // Written by hand into the file that begin named, so that finish finds a partial image
            // without an engine having run.
            OrvaneTesting::writeText(*h.controller.workingImageURL(), "partial");
            h.controller.finish(std::make_exception_ptr(std::runtime_error("x")));
            ASSERT_TRUE(h.controller.unfinishedImage());
            EXPECT_NE(h.controller.unfinishedImage()->id, firstId);
            // The same kind of leftover, but no cancel was requested in this round.
            EXPECT_FALSE(h.controller.unfinishedImage()->wasCancelled);
            EXPECT_EQ(h.controller.unfinishedImage()->url, h.dir / name);
            // Keeping the file leaves its name taken, so the second round has to move on to "-2".
            h.controller.resolveUnfinishedImage(true);
        }
        EXPECT_EQ(fileText(image), earlierBytes);
        // '-' sorts before '.', so the name with "-2" precedes the plain unfinished one, and both
        // precede boot.hdf.
        EXPECT_EQ(folderNames(h.dir / "."), (std::vector<std::string>{"Logs", "boot-unfinished-2.hdf",
                                                                      "boot-unfinished.hdf", "boot.hdf"}));
        // Two unfinished images are still there, so this one becomes boot-unfinished-3.hdf.
        h.controller.begin(image);
        OrvaneTesting::writeText(*h.controller.workingImageURL(), "partial");
        h.controller.finish(std::make_exception_ptr(std::runtime_error("x")));
        // Removed behind the controller's back. The delete then has nothing to remove, but the
        // question must be closed all the same.
        fs::remove(h.controller.unfinishedImage()->url);
        h.controller.resolveUnfinishedImage(false);
        EXPECT_TRUE(h.logged("WARN: could not remove boot-unfinished-3.hdf: "));
        EXPECT_FALSE(h.controller.unfinishedImage());
    }
    // Nothing was at the output: the unfinished image still has a name of its own, so that it never
    // passes for a finished build later.
    {
        Harness h;
        const fs::path image = h.dir / "new.hdf";
        cancelWaitingBuild(h, image, std::string(100, 'B'));
        ASSERT_TRUE(h.controller.unfinishedImage());
        EXPECT_EQ(h.controller.unfinishedImage()->url, h.dir / "new-unfinished.hdf");
        EXPECT_FALSE(h.controller.unfinishedImage()->earlierImage);
        EXPECT_TRUE(h.loggedNote("new-unfinished.hdf", ") is incomplete."));
        // new.hdf itself is not in the list: a partial build leaves nothing at the output path.
        EXPECT_EQ(folderNames(h.dir / "."), (std::vector<std::string>{"Logs", "new-unfinished.hdf"}));
    }
}

// The question about an unfinished image can stay open while another build or the command line
// finishes an image under the same name: "Delete" then removes nothing of that one.
TEST(BuildController, DeleteRemovesOnlyTheFileTheBuildLeft) {
    Harness h;
    const fs::path image = h.dir / "boot.hdf";
    cancelWaitingBuild(h, image, std::string(100, 'B'));
    ASSERT_TRUE(h.controller.unfinishedImage());
    const fs::path unfinished = h.controller.unfinishedImage()->url;
    EXPECT_EQ(unfinished, h.dir / "boot-unfinished.hdf");

    // Another build's image moved to that name, as a finished build moves its working image.
    OrvaneTesting::writeText(h.dir / ".other", "another build's image");
    // The rename puts a different file under the old name, where writing new text into the old one
    // would have kept the same file. The name exists before and after, so the controller cannot go
    // by that alone.
    fs::rename(h.dir / ".other", unfinished);
    h.controller.resolveUnfinishedImage(false);
    EXPECT_EQ(fileText(unfinished), "another build's image");
    EXPECT_TRUE(h.logged("WARN: boot-unfinished.hdf was not removed: it is another file now"));
    // The question counts as answered even though nothing was removed.
    EXPECT_FALSE(h.controller.unfinishedImage());
}

TEST(BuildController, CommandLineModeLeavesTheImageWithANoteAndTouchesNothingElse) {
    Harness h(true);
    const fs::path image = h.dir / "cli.hdf";
    OrvaneTesting::writeText(image, "earlier");
    h.controller.begin(image);
    OrvaneTesting::writeText(*h.controller.workingImageURL(), std::string(5000, 'x'));
    h.controller.finish(std::make_exception_ptr(std::runtime_error("x")));
    // In this mode nobody is asked. The note in the log is what tells of the partial file.
    EXPECT_FALSE(h.controller.unfinishedImage());
    EXPECT_TRUE(h.loggedNote("cli-unfinished.hdf",
                             ") is INCOMPLETE and was left in place; cli.hdf was not changed."));
    EXPECT_EQ(fileText(image), "earlier");
    // Not even the "badge none" that begin causes otherwise.
    EXPECT_TRUE(h.dock->calls.empty());
}

TEST(BuildController, RunDeliversOrReportsOnTheMainThread) {
    Harness h;
    h.controller.begin(h.dir / "r.hdf");
    std::thread::id stepThread;
    // Written on the build's thread and read only after runToEnd has seen the end of the build, so
    // the two accesses do not overlap.
    h.runToEnd([&](std::stop_token) { stepThread = std::this_thread::get_id(); },
               [](std::stop_token) { return false; });
    EXPECT_NE(stepThread, std::this_thread::get_id());
    // The build step raised no error; the warning line comes from the delivery step's false.
    EXPECT_TRUE(h.logged("⚠️ Image built: r.hdf"));

    h.controller.begin(h.dir / "r.hdf");
    // Thrown on the build's thread, the error must come back through the controller as an ordinary
    // failure and not end the program.
    h.runToEnd([](std::stop_token) { throw BuildError::badOutput("bad"); },
               [](std::stop_token) -> bool {
                   // Delivery may follow only a build step that returned normally, so reaching
                   // this line is itself the failure.
                   ADD_FAILURE() << "no delivery after a failure";
                   return true;
               });
    EXPECT_EQ(h.reported.back(), "Build failed: bad");
    EXPECT_TRUE(h.logged("❌ Build failed after 0s: BuildError.badOutput(\"bad\")"));
}

namespace {

// A build as the main view model runs one: the blank emulator profile that ships, begun, its log
// reset and headed by the start line and summary, then the engine chosen by the dispatch and the
// companion emulator configurations, on the build's thread.
fs::path runBlankEmulatorBuild(Harness& h) {
    // Reads the profile from the source tree, so the tests follow changes to the one that ships.
    const auto profileText =
        fileText(fs::path(ORVANE_CORE_TEST_DIR) / "../../buildkit/resources/profiles/blank-emulator.json");
    const auto profile = BuildKit::BuildProfileFile::decodeV2(profileText, "blank-emulator");
    // ASSERT can only be used in a function that returns void, so the check is an EXPECT followed
    // by a return of an empty path.
    EXPECT_TRUE(profile);
    if (!profile)
        return {};
    const auto configuration = profile->configuration.applyingProfile(BuildKit::BuildConfiguration{});
    BuildKit::BuildEnvironment environment;
    environment.builtImageURL = h.dir / "uae_blank.hdf";
    environment.assetsRootURL = h.dir.path();
    auto settings = configuration.makeBuildSettings(environment, BuildKit::AmigaOSVersion::unknown);

    // Comes before the configurations are made, because they take the staging target's image path.
    h.controller.begin(environment.builtImageURL);
    const auto hardware = configuration.hardware;
    // Receives both the final image path and the staging one. The configuration read back after
    // the build must name the final path.
    auto configs = emulatorConfigs(hardware.emulatorProfile, environment.builtImageURL.string(),
                                   h.controller.stagingTarget()->image(), false, false, hardware.emulatorCPU);
    // The files are not written here. They travel with the settings, and after the build they are
    // found beside the image.
    settings.companionFiles = configs.files;
    // Must stand before the first append, since a reset drops waiting lines and starts a new file.
    // The end-to-end test expects that file to open with the start line.
    h.logModel.reset();
    h.logModel.append("Build: starting blank-image build");
    for (const auto& line : BuildStartSummary::lines(true, false, std::nullopt, std::nullopt,
                                                     configuration.partitions.amigaPartitions, std::nullopt,
                                                     0, h.dir.path(), environment.builtImageURL))
        h.logModel.append(line);
    const auto appender = h.logModel.appender();
    h.runToEnd(
        [&, appender](std::stop_token stop) {
            // Uses the default engines and passes the staging target along, where the other tests
            // give the dispatch engines of their own.
            runNativeBuild(settings, appender, stop, BuildKit::defaultBuildEngines(),
                           h.controller.stagingTarget());
            // Logged only after runNativeBuild has returned. If it throws, the log does not claim
            // that configurations were written.
            for (const auto& line : configs.lines)
                appender(line);
        },
        [](std::stop_token) { return true; });
    return environment.builtImageURL;
}

} // namespace

TEST(BuildController, EndToEndWithTheBlankEngine) {
    Harness h;
    const fs::path image = runBlankEmulatorBuild(h);
    EXPECT_FALSE(h.controller.isBuilding());
    ASSERT_TRUE(h.logModel.fileURL());
    // The test does not save here, so the file must already be complete when the build has ended.
    const std::string file = fileText(*h.logModel.fileURL());
    // rfind at position 0 matches the start only: these five lines must open the file in this
    // order. The assets folder appears by its last part, the output by its full path.
    EXPECT_EQ(
        file.rfind("Build: starting blank-image build\n"
                   "Build: blank partitions mode, no AmigaOS media required (FFS from the Kickstart ROM)\n"
                   "Build: blank partitions mode, no partition content directories assigned\n"
                   "Build: assets=" +
                       h.dir.path().filename().string() +
                       "\n"
                       "Build: output=" +
                       image.string() + "\n",
                   0),
        0u)
        << file;
    // The line feeds put around each text make it match a whole line of the file, not a part of
    // one.
    for (const std::string line :
         {"==> Native build engine (BlankImageNativeBuildEngine): handling this configuration",
          "==> Emulator configs written: uae_blank.uae (WinUAE/Amiberry) and uae_blank.fs-uae (FS-UAE) — set "
          "your "
          "Kickstart 3.x ROM in whichever you use"})
        EXPECT_NE(file.find("\n" + line + "\n"), std::string::npos) << line;
    EXPECT_NE(file.find("\n✅ Build complete: uae_blank.hdf ["), std::string::npos) << file;
    // Equal neighbours pass, so lines that do not move the progress are fine and only a drop
    // fails.
    EXPECT_TRUE(std::is_sorted(h.fractions.begin(), h.fractions.end()));
    EXPECT_TRUE(h.reported.empty());
}

// Checks the values that readWithFsUae returns, not the text of the files: first the .fs-uae file
// as it is, then the .uae file turned into a pass-through configuration.
TEST(BuildControllerPeer, FSUAEReadsTheConfigurationsOfABlankEmulatorBuild) {
    Harness h;
    const fs::path image = runBlankEmulatorBuild(h);
    // replace_extension changes the path it is called on, so it works on a copy and `image` stays
    // as it was.
    const auto native = OrvaneTesting::readWithFsUae(fs::path(image).replace_extension("fs-uae"));
    EXPECT_FALSE(native.hasFailedOption());
    // Comparing the whole vector also checks that the option was set just once.
    EXPECT_EQ(native.options("cpu_model"), std::vector<std::string>{"68020\t1"});
    EXPECT_EQ(native.options("chipmem_size"), std::vector<std::string>{"4\t1"});
    EXPECT_TRUE(native.options("gfxcard_size").empty()) << "a blank image gets no RTG board";
    // Stops the test on a mismatch, because the next check reads element 0.
    ASSERT_EQ(native.options("hardfile2").size(), 1u);
    EXPECT_EQ(native.options("hardfile2")[0].rfind("rw,DH0:" + image.string() + ",", 0), 0u);

    const fs::path pass = h.dir / "pass.fs-uae";
    OrvaneTesting::writeText(
        pass, OrvaneTesting::uaeAsFsUaePassThrough(fileText(fs::path(image).replace_extension("uae"))));
    const auto passed = OrvaneTesting::readWithFsUae(pass);
    EXPECT_FALSE(passed.hasFailedOption());
    // back() takes the last value, so earlier settings of the same option are left unchecked here.
    EXPECT_EQ(passed.options("cpu_model").back(), "68020\t1");
    EXPECT_EQ(passed.options("hardfile2").back(), "rw,DH0:" + image.string() + ",0,0,0,512,0,,uae0\t1");
    // The resolved configuration names the image relative to the configuration's folder.
    EXPECT_NE(passed.debugUae.find(image.filename().string()), std::string::npos);
}

TEST(BuildController, AConfigurationNoEngineTakesIsARefusal) {
    // canBuild says no to every configuration, so the dispatch finds nobody to hand the settings
    // to. The second engine below inherits from this one and changes only canBuild and build.
    struct Refusing : BuildKit::NativeBuildEngine {
        std::string name() const override { return "Refusing"; }
        bool canBuild(const BuildKit::BuildSettings&) const override { return false; }
        bool plannedWrites(const BuildKit::BuildSettings&, BuildKit::BuildWrites&) const override {
            return false;
        }
        fs::path build(const BuildKit::BuildSettings&, const BuildKit::BuildLog&, std::stop_token) override {
            return {};
        }
    };
    Harness h;
    BuildKit::BuildSettings settings;
    settings.targetPlatform = BuildKit::TargetPlatform::emulator;
    settings.imagePath = (h.dir / "n.hdf").string();
    h.controller.begin(h.dir / "n.hdf");
    const auto appender = h.logModel.appender();
    h.runToEnd([&](std::stop_token stop) {
        runNativeBuild(settings, appender, stop, {std::make_shared<Refusing>()});
    });
    ASSERT_FALSE(h.reported.empty());
    // An entry that is nullopt would mean a cancel. This check also has to pass before the text is
    // dereferenced.
    ASSERT_TRUE(h.reported.back());
    // Nothing was written: a refusal, which the command line ends as its check's refusals.
    EXPECT_EQ(h.reported.back()->rfind("Build refused: ", 0), 0u);
    EXPECT_TRUE(h.logged("==> Build engine: can't build this configuration"));
    EXPECT_TRUE(h.logged("❌ Build refused after 0s: BuildError.refused(\""));

    // An engine's own failure passes unchanged, and is not taken for a cancel.
    struct Throwing : Refusing {
        bool canBuild(const BuildKit::BuildSettings&) const override { return true; }
        fs::path build(const BuildKit::BuildSettings&, const BuildKit::BuildLog&, std::stop_token) override {
            throw std::runtime_error("the card is read-only");
        }
    };
    h.controller.begin(h.dir / "n.hdf");
    h.runToEnd([&](std::stop_token stop) {
        // The refusing engine stands first, so the dispatch must go on to the next one after a no.
        runNativeBuild(settings, appender, stop,
                       {std::make_shared<Refusing>(), std::make_shared<Throwing>()});
    });
    EXPECT_EQ(h.reported.back(), "Build failed: the card is read-only");
    EXPECT_TRUE(h.logged("❌ Build failed after 0s: the card is read-only"));
}
