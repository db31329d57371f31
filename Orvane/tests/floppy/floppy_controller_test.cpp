/*
 * Runs a floppy controller against a fake in-memory drive and checks the files, progress, status
 * and errors that come out of each read and write. A call such as readADF returns true when the
 * operation has been accepted; its outcome arrives later through the event loop, so tests spin
 * until isBusy() is false before they look at results. A call refused up front returns false and
 * leaves the controller idle, or leaves the running operation alone. Most tests build a Bench,
 * which owns the folder, settings, drive and controller for one scenario.
 */
#include "Orvane/core/floppy/FloppyController.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "Orvane/core/settings/UserDefaults.hpp"
#include "testing/Fixtures.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/floppy/FakeFloppyDrive.hpp"
#include "testing/qt/EventLoop.hpp"

namespace fs = std::filesystem;
using namespace Orvane;
using namespace OrvaneTesting;

namespace {

// A controller on a fake drive holding a real floppy, with settings of its own.
struct Bench {
    // Members are initialised in this order, and later ones use earlier ones: the settings file
    // lives in dir, the drive is built from floppy, and the controller takes the drive and a
    // pointer to defaults. Reordering them would hand out objects that are not built yet.
    TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
    Bytes floppy = readFile(fixturePath("amiga/adf-dos1-ffs-boot.adf"));
    std::shared_ptr<FakeFloppyDrive> drive = std::make_shared<FakeFloppyDrive>(floppy);
    FloppyController controller{drive, &defaults};
    std::vector<double> progress;

    Bench() {
        FloppyOptions::registerDefaults(defaults);
        QObject::connect(&controller, &FloppyController::progressChanged,
                         [this](double value) { progress.push_back(value); });
    }
    // Turns the event loop until the controller is idle, and gives false if it is still busy after
    // 30 seconds. True says nothing about success: a failed or cancelled operation ends idle too,
    // so callers check lastError() as well.
    bool finish() {
        return spinUntil([&] { return !controller.isBusy(); }, std::chrono::seconds(30));
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename());
        // Directory iteration has no set order. Sorting is by character code, so "Workbench.adf"
        // comes before "settings.json".
        std::sort(names.begin(), names.end());
        return names;
    }
};

} // namespace

TEST(FloppyControllerPeer, AReadFloppyIsTheDiskAndUnadfListsIt) {
    Bench b;
    int calls = 0;
    fs::path opened;
    ASSERT_TRUE(b.controller.readADF(b.dir / "Workbench.adf", std::nullopt, [&](const fs::path& adf) {
        ++calls;
        opened = adf;
        // The controller is already idle when the completion callback runs.
        EXPECT_FALSE(b.controller.isBusy());
    }));
    EXPECT_TRUE(b.controller.isBusy());
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(opened, b.dir / "Workbench.adf");
    EXPECT_EQ(readFile(b.dir / "Workbench.adf"), b.floppy);
    EXPECT_EQ(b.controller.lastError(), std::nullopt);
    EXPECT_EQ(b.controller.statusLine(), QString("Read the floppy into Workbench.adf"));
    EXPECT_EQ(b.controller.progress(), 1.0);
    EXPECT_TRUE(std::is_sorted(b.progress.begin(), b.progress.end()));
    EXPECT_GE(b.progress.size(), 10u); // per track, not only at the end
    EXPECT_EQ(b.files(), (std::vector<fs::path>{"Workbench.adf", "settings.json"}));
    // An independent tool reads the image, so the check does not rest on the project's own code.
    const ToolResult listed = runTool({"unadf", "-l", (b.dir / "Workbench.adf").string()}, "unadf");
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("FFS Boot"), std::string::npos) << listed.out;
}

TEST(FloppyController, OneOperationAtATime) {
    Bench b;
    // Atomic because the drive's track hook polls it on another thread while the test thread sets
    // it.
    std::atomic<bool> release = false;
    b.drive->onTrack([&](int track) {
        while (track == 3 && !release)
            // clock-ok: holds the drive on a track until the test lets it go
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_TRUE(b.controller.readADF(b.dir / "first.adf"));
    // Progress above zero shows the read is under way; the hold at track 3 then keeps it from
    // finishing before the refusals below are tried.
    ASSERT_TRUE(spinUntil([&] { return b.controller.progress() > 0; }));
    QSignalSpy errors(&b.controller, &FloppyController::lastErrorChanged);
    EXPECT_FALSE(b.controller.readADF(b.dir / "second.adf"));
    EXPECT_FALSE(b.controller.writeADF(b.dir / "first.adf"));
    EXPECT_FALSE(b.controller.readSCP(b.dir / "second.scp"));
    // Being refused for busyness is silent: lastError is left as it was, unlike the refusals for a
    // bad file.
    EXPECT_EQ(errors.count(), 0);
    release = true;
    ASSERT_TRUE(b.finish());
    EXPECT_TRUE(fs::exists(b.dir / "first.adf"));
    EXPECT_FALSE(fs::exists(b.dir / "second.adf"));
}

TEST(FloppyController, CancelsAndFailuresLeaveNoImage) {
    const struct {
        const char* what;
        std::optional<int> failAt;
        std::optional<int> cancelAt;
        std::optional<QString> error;
        QString status;
    } cases[] = {
        {"cancel in the first track", {}, 0, std::nullopt, "Cancelled"},
        {"cancel half-way", {}, 80, std::nullopt, "Cancelled"},
        {"failure at track 42", 42, {}, QString("Cannot read track 42"), "Failed"},
        {"failure at the last track", 159, {}, QString("Cannot read track 159"), "Failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b;
        // The target exists beforehand, so each case also shows that an unfinished read leaves the
        // old content in place.
        writeText(b.dir / "kept.adf", "the file the user chose to replace");
        b.drive->failAtTrack(c.failAt);
        b.drive->onTrack([&](int track) {
            // An empty cancelAt equals no track, so the failure cases never cancel. The blocking
            // call runs cancel() on the controller's thread and holds the drive's thread until it
            // returns, which pins the cancel to this exact track. It needs finish() to be turning
            // the event loop, and would deadlock if the hook ran on the controller's own thread.
            if (track == c.cancelAt)
                QMetaObject::invokeMethod(
                    &b.controller, [&] { b.controller.cancel(); }, Qt::BlockingQueuedConnection);
        });
        bool called = false;
        ASSERT_TRUE(
            b.controller.readADF(b.dir / "kept.adf", std::nullopt, [&](const fs::path&) { called = true; }));
        ASSERT_TRUE(b.finish());
        EXPECT_FALSE(called);
        EXPECT_EQ(b.controller.lastError(), c.error);
        EXPECT_EQ(b.controller.statusLine(), c.status);
        EXPECT_EQ(b.files(), (std::vector<fs::path>{"kept.adf", "settings.json"})); // no temporary file left
        const Bytes kept = readFile(b.dir / "kept.adf");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "the file the user chose to replace");
    }
}

TEST(FloppyController, WritesAreCheckedBeforeTheDriveIsTouched) {
    Bench b;
    // Besides the empty file, these sizes lie one byte either side of 901120 and of its double,
    // 1802240, so a near miss must be refused as well.
    for (int64_t size : {int64_t(0), int64_t(901119), int64_t(901121), int64_t(1802239), int64_t(1802241)}) {
        SCOPED_TRACE(size);
        writeFile(b.dir / "odd.adf", Bytes(size_t(size), 0xAA));
        EXPECT_FALSE(b.controller.writeADF(b.dir / "odd.adf"));
        ASSERT_TRUE(b.controller.lastError());
        EXPECT_TRUE(b.controller.lastError()->startsWith("odd.adf is not an ADF floppy image"))
            << b.controller.lastError()->toStdString();
        EXPECT_FALSE(b.controller.isBusy());
    }
    fs::create_directory(b.dir / "folder.adf");
    EXPECT_FALSE(b.controller.writeADF(b.dir / "folder.adf"));
    EXPECT_FALSE(b.controller.writeADF(b.dir / "missing.adf"));
    // Uses the odd.adf left by the loop's last pass: it exists, so the refusal is about its
    // content.
    EXPECT_FALSE(b.controller.writeSCP(b.dir / "odd.adf"));
    EXPECT_EQ(b.controller.lastError(), QString("odd.adf is not an SCP flux image"));
    EXPECT_FALSE(b.controller.readADF(b.dir / "no such folder" / "x.adf"));
    EXPECT_TRUE(b.controller.lastError()->startsWith("The folder "))
        << b.controller.lastError()->toStdString();
    EXPECT_EQ(b.drive->disk(), b.floppy); // nothing reached the drive
    b.controller.dismissLastError();
    EXPECT_EQ(b.controller.lastError(), std::nullopt);
}

TEST(FloppyController, WritesAreVerifiedAsTheSettingsSay) {
    Bench b;
    Bytes other = readFile(fixturePath("amiga/adf-dos3-ffs-intl.adf"));
    writeFile(b.dir / "other.adf", other);
    ASSERT_TRUE(b.controller.writeADF(b.dir / "other.adf"));
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(b.controller.lastError(), std::nullopt);
    EXPECT_EQ(b.drive->disk(), other);
    // Verification is on by the registered defaults, and it covers tracks 0 to 159.
    EXPECT_EQ(b.drive->tracksVerified(), 160);
    EXPECT_EQ(b.controller.statusLine(), QString("Wrote other.adf to the floppy"));

    // Tracks alternate between two heads: 37 = 18 * 2 + 1, hence cylinder 18, head 1 in the
    // message.
    b.drive->corruptVerifyAtTrack(37);
    ASSERT_TRUE(b.controller.writeADF(b.dir / "other.adf"));
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(b.controller.lastError(), QString("Verify failed at cylinder 18, head 1"));

    // Settings are read when an operation starts.
    b.defaults.setBool("emu68.floppy.verifyWrites", false);
    b.defaults.setString(FloppyOptions::deviceKindKey, "drawbridge");
    ASSERT_TRUE(b.controller.writeADF(b.dir / "other.adf"));
    ASSERT_TRUE(b.finish());
    // The earlier verify error is gone: a new successful operation clears it.
    EXPECT_EQ(b.controller.lastError(), std::nullopt);
    EXPECT_EQ(b.drive->lastSettings().deviceKind, FloppyDeviceKind::drawbridge);
    EXPECT_FALSE(b.drive->lastSettings().drawBridge.verifyWrites);
}

TEST(FloppyController, FluxImagesGoBothWays) {
    Bench b;
    ASSERT_TRUE(b.controller.readSCP(b.dir / "disk.scp"));
    ASSERT_TRUE(b.finish());
    const Bytes scp = readFile(b.dir / "disk.scp");
    ASSERT_EQ(scp.size(), 16 + b.floppy.size());
    // A zeroed disk of the same size, so equality at the end can only come from the flux file
    // written to it.
    auto blank = std::make_shared<FakeFloppyDrive>(Bytes(b.floppy.size(), 0));
    FloppyController other(blank, &b.defaults);
    ASSERT_TRUE(other.writeSCP(b.dir / "disk.scp"));
    ASSERT_TRUE(spinUntil([&] { return !other.isBusy(); }));
    EXPECT_EQ(other.lastError(), std::nullopt);
    EXPECT_EQ(blank->disk(), b.floppy);
}

TEST(FloppyController, TheProductSaysItHasNoDrives) {
    TempDir dir;
    UserDefaults defaults(dir / "settings.json");
    EXPECT_EQ(availableFloppyBackend(), nullptr);
    FloppyController controller(std::make_shared<UnsupportedFloppyBackend>(), &defaults);
    // The read is accepted even without drive support; the refusal comes from the backend and
    // shows up in lastError once the operation ends.
    ASSERT_TRUE(controller.readADF(dir / "disk.adf"));
    ASSERT_TRUE(spinUntil([&] { return !controller.isBusy(); }));
    EXPECT_EQ(controller.lastError(), QString("Floppy drives are not supported in this version"));
    EXPECT_FALSE(fs::exists(dir / "disk.adf"));
    // 901120 bytes passes the size check, so the write gets as far as the backend.
    writeFile(dir / "disk.adf", Bytes(901120, 0));
    ASSERT_TRUE(controller.writeADF(dir / "disk.adf"));
    ASSERT_TRUE(spinUntil([&] { return !controller.isBusy(); }));
    EXPECT_EQ(controller.lastError(), QString("Floppy drives are not supported in this version"));
}
