// The file manager's floppy menu and progress bar over a controller on a fake drive.

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Orvane/core/desktop/FileDialogs.hpp"
#include "Orvane/core/floppy/FloppyController.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/views/floppy/FloppyMenu.hpp"
#include "Orvane/views/floppy/FloppyProgressBar.hpp"
#include "testing/Fixtures.hpp"
#include "testing/TempFiles.hpp"
#include "testing/floppy/FakeFloppyDrive.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/Screenshot.hpp"

namespace fs = std::filesystem;
using namespace Orvane;
using namespace OrvaneTesting;

namespace {

// Panels that answer with the path a test chose, and remember what they were asked.
class ScriptedDialogs : public FileDialogs {
public:
    // Handed to both kinds of panel; nullopt acts as a cancelled panel. It starts empty, so a test
    // sets it before triggering an action.
    std::optional<fs::path> answer;
    // One entry per panel, in the order asked: the kind, then the filter or the proposed name, as
    // in "save Floppy.adf".
    std::vector<std::string> asked;

    // Completes before it returns, so the caller has its answer without the event loop turning.
    void showOpenPanel(const OpenPanelRequest& request, PanelCompletion done) override {
        asked.push_back("open " + request.nameFilter);
        done(answer);
    }
    void showSavePanel(const SavePanelRequest& request, PanelCompletion done) override {
        asked.push_back("save " + request.proposedName);
        done(answer);
    }
};

// The menu and the bar share one controller over a fake drive. The order of the members matters:
// defaults needs dir, drive needs floppy, and controller needs drive and defaults. The window
// comes after them, so its child widgets are destroyed before the controller and settings they
// refer to.
struct FloppyWindow {
    TempDir dir;
    UserDefaults defaults{dir / "settings.json"};
    // Kept beside the drive, so a test can compare a file that was read, or a disk that must be
    // unchanged, with the original bytes.
    Bytes floppy = readFile(fixturePath("amiga/adf-dos0-ofs.adf"));
    std::shared_ptr<FakeFloppyDrive> drive = std::make_shared<FakeFloppyDrive>(floppy);
    FloppyController controller{drive, &defaults};
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    std::vector<fs::path> opened;
    QWidget window;
    // Neither pointer is deleted here: both widgets belong to the window through their Qt parents.
    FloppyMenu* menu;
    FloppyProgressBar* bar;

    FloppyWindow() {
        // Comes before the menu is built, so that the device setting already has its default when
        // the menu first shows it.
        FloppyOptions::registerDefaults(defaults);
        auto* layout = new QVBoxLayout(&window);
        auto* toolbar = new QToolBar(&window);
        menu = new FloppyMenu(
            controller, [this](const fs::path& adf) { opened.push_back(adf); }, defaults, dialogs, toolbar);
        toolbar->addWidget(menu);
        layout->addWidget(toolbar);
        layout->addStretch(1);
        bar = new FloppyProgressBar(controller, &window);
        layout->addWidget(bar);
        window.resize(640, 200);
        // Lets show() lay out the widgets and makes isVisible() meaningful without putting a
        // window on the screen.
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
    }
    QString status() const { return bar->findChild<QLabel*>("floppyStatus")->text(); }
};

} // namespace

TEST(FloppyMenuView, ReadingAFloppyOpensTheAdf) {
    FloppyWindow w;
    EXPECT_FALSE(w.bar->isVisible()) << "no operation, no status: no bar";
    w.dialogs->answer = w.dir / "Disk1.adf";
    std::atomic<bool> release = false;
    // Holds the read at track 100, so the state in the middle of it lasts as long as the checks
    // need. The hook runs on another thread than the test, which is why release is atomic.
    w.drive->onTrack([&](int track) {
        while (track == 100 && !release)
            // clock-ok: holds the drive on a track until the test lets it go
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    w.menu->readADFAction()->trigger();
    EXPECT_EQ(w.dialogs->asked, std::vector<std::string>{"save Floppy.adf"});
    // A double-density Amiga disk has 160 tracks, so track 100 stands at 100/160 = 0.625, just
    // past the 0.6 waited for. Holding the drive much earlier would leave this wait unfulfilled.
    ASSERT_TRUE(spinUntil([&] { return w.controller.progress() > 0.6; }));
    EXPECT_TRUE(w.bar->isVisible());
    EXPECT_TRUE(w.status().startsWith("Reading track")) << w.status().toStdString();
    EXPECT_TRUE(w.bar->findChild<QPushButton*>("floppyCancel")->isEnabled());
    EXPECT_FALSE(w.menu->writeADFAction()->isEnabled()) << "one operation at a time";
    EXPECT_TRUE(saveScreenshot(w.window, "floppy-progress"));
    release = true;
    // The file, the callback and the last status are checked only once the controller is idle,
    // since the read ends on its own time.
    ASSERT_TRUE(spinUntil([&] { return !w.controller.isBusy(); }));
    EXPECT_EQ(w.opened, std::vector<fs::path>{w.dir / "Disk1.adf"});
    EXPECT_EQ(readFile(w.dir / "Disk1.adf"), w.floppy);
    EXPECT_EQ(w.status(), "Read the floppy into Disk1.adf");
    EXPECT_FALSE(w.bar->findChild<QPushButton*>("floppyCancel")->isEnabled());
    EXPECT_TRUE(w.menu->writeADFAction()->isEnabled());
}

TEST(FloppyMenuView, CancelStopsTheRead) {
    FloppyWindow w;
    w.dialogs->answer = w.dir / "Disk1.adf";
    std::atomic<bool> release = false;
    // An early track leaves most of the disk unread, so the cancel falls inside the read.
    w.drive->onTrack([&](int track) {
        while (track == 5 && !release)
            // clock-ok: holds the drive on a track until the test lets it go
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    w.menu->readADFAction()->trigger();
    ASSERT_TRUE(spinUntil([&] { return w.controller.progress() > 0; }));
    // Cancel is clicked while the drive is still held. Releasing it first could let the read run
    // to its end before the click.
    w.bar->findChild<QPushButton*>("floppyCancel")->click();
    release = true;
    ASSERT_TRUE(spinUntil([&] { return !w.controller.isBusy(); }));
    EXPECT_EQ(w.status(), "Cancelled");
    EXPECT_TRUE(w.opened.empty());
    // A cancelled read must leave no partial image under the chosen name.
    EXPECT_FALSE(fs::exists(w.dir / "Disk1.adf"));
}

TEST(FloppyMenuView, TheDeviceChoiceIsTheSharedSetting) {
    FloppyWindow w;
    const QList<QAction*> devices = w.menu->deviceActions();
    ASSERT_EQ(devices.size(), 3);
    EXPECT_EQ(devices[0]->text(), "Auto-detect");
    EXPECT_EQ(devices[1]->text(), "Greaseweazle");
    EXPECT_EQ(devices[2]->text(), "DrawBridge");
    EXPECT_TRUE(devices[0]->isChecked());

    // The menu's own choice is in the settings as soon as trigger() returns; a change from
    // outside, as below, needs the event loop to turn before the menu shows it.
    devices[2]->trigger();
    EXPECT_EQ(w.defaults.stringForKey(FloppyOptions::deviceKindKey), QString("drawbridge"));
    EXPECT_TRUE(devices[2]->isChecked());

    // Another window (the Floppy settings pane) changes the key: the menu follows.
    w.defaults.setString(FloppyOptions::deviceKindKey, "greaseweazle");
    ASSERT_TRUE(spinUntil([&] { return devices[1]->isChecked(); }));
    EXPECT_FALSE(devices[2]->isChecked());
    // A value that matches no device falls back to the first entry, Auto-detect, so the menu still
    // shows a choice.
    w.defaults.setString(FloppyOptions::deviceKindKey, "something else");
    ASSERT_TRUE(spinUntil([&] { return devices[0]->isChecked(); }));

    // For the picture: the menu as it opens under its toolbar button.
    QMenu* items = w.menu->menu();
    items->setAttribute(Qt::WA_DontShowOnScreen);
    // popup() returns at once, where exec() would wait for a choice and the picture could not be
    // taken.
    items->popup(w.menu->mapToGlobal(QPoint(0, w.menu->height())));
    EXPECT_TRUE(saveScreenshot(*items, "floppy-menu"));
    items->hide();
}

TEST(FloppyMenuView, AFailedWriteLeavesItsError) {
    FloppyWindow w;
    // A double-density ADF has 80 x 2 x 11 x 512 = 901120 bytes, so 1000 bytes cannot be one. The
    // refusal is there right after trigger(), without waiting, and the disk must keep its bytes.
    writeFile(w.dir / "short.adf", Bytes(1000, 0));
    w.dialogs->answer = w.dir / "short.adf";
    w.menu->writeADFAction()->trigger();
    ASSERT_TRUE(w.controller.lastError());
    EXPECT_TRUE(w.controller.lastError()->startsWith("short.adf is not an ADF floppy image"));
    EXPECT_EQ(w.drive->disk(), w.floppy);

    w.dialogs->answer = std::nullopt; // the panel was cancelled: nothing starts
    w.menu->readSCPAction()->trigger();
    EXPECT_FALSE(w.controller.isBusy());
}
