// The keys every window but the main one answers, pressed on a real keyboard through an X server
// of the test's own (XvfbSmoke.WindowKeys runs these there): Esc and Ctrl+W close the file manager,
// Manage Amiga Software, the fleet board, Settings, Save Card as Image and the guided build; Ctrl+Q
// quits from any of them. Ctrl+W closes the main window too.

#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Orvane/core/desktop/WindowRegistry.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/AppCoreTestSupport.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/card/SaveCardAsImageWindow.hpp"
#include "Orvane/views/fleet/FleetWindows.hpp"
#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "Orvane/views/wizard/GuidedBuildLauncher.hpp"
#include "Orvane/views/wizard/GuidedBuildWizard.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/settings/FleetSettings.hpp"
#include "testing/fleet/ManualExecutor.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/RealInput.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;

namespace {

// One window of each kind, made as the application makes it, shown and given the keyboard.
class Windows {
public:
    // Makes the window for one entry of kinds and returns it shown and active. What it needs is
    // kept in the members, so it lives as long as this object. "settings" has no test of its own:
    // whatever matches no branch ends there, a misspelt kind included. The result is null when no
    // fleet board is found.
    QWidget* make(const std::string& kind) {
        if (kind == "file manager") {
            fileManager_.emplace();
            return show(fileManager_->window.get());
        }
        if (kind == "software manager") {
            manage_ = std::make_unique<ManageSoftwareWindow>(ManageSoftwareWindow::Dependencies{
                world_.environment(), std::make_shared<AppCoreTestSupport::ScriptedDialogs>(), {}});
            return show(manage_.get());
        }
        if (kind == "save card") {
            // The export services stay empty and the picker lists no disks and no machines, so the
            // window opens without asking the computer for either.
            CardExportModel::Services exporting;
            DiskSourcePickerModel::Services picker;
            picker.listDisks = [] { return std::vector<Disk>{}; };
            picker.savedMachines = [] { return std::vector<FleetKit::FleetEndpoint>{}; };
            saveCard_ = std::make_unique<SaveCardAsImageWindow>(exporting, picker);
            return show(saveCard_.get());
        }
        if (kind == "guided build") {
            // The guided build works on a main window's model and has that window as its parent,
            // so a main window is opened first and stays behind it.
            mainWindow_.emplace();
            Orvane::MainWindow& main = mainWindow_->show();
            return show(startGuidedBuild(main.model(), &main));
        }
        if (kind == "fleet board") {
            // The registry opens the board without handing back a pointer, so the window is looked
            // up by its title among the visible top-level ones.
            registry_.open(FleetKit::FleetWindowID::board);
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible() && widget->windowTitle() == "Varnel")
                    return show(widget);
            ADD_FAILURE() << "no board";
            return nullptr;
        }
        // The settings and secrets are those of the isolated user; the services not needed for
        // closing the window are left null.
        settings_ = std::make_unique<SettingsWindow>(
            SettingsContext{user_.defaults.get(), &user_.secrets, nullptr, nullptr, {}});
        return show(settings_.get());
    }

private:
    // Waits until the window is on screen and then until it is active. Real keys go to the active
    // window, so a key pressed earlier could reach another one. The checks are EXPECT because
    // gtest's ASSERT cannot be used in a function that returns a value.
    static QWidget* show(QWidget* window) {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, OrvaneTesting::hangLimitMsecs()));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, OrvaneTesting::hangLimitMsecs()))
            << "the window never became active";
        return window;
    }
    // Polling is turned off so that the board does not ask for news in the background while a test
    // runs.
    static FleetKit::FleetStore::Options quiet() {
        FleetKit::FleetStore::Options options;
        options.polling = false;
        return options;
    }

    // The order of the members matters. They are destroyed from the last to the first, so the
    // windows go before the user and the world they were made from, and registry_ and fleet_ go
    // before the factory_ they refer to.
    AppCoreTestSupport::IsolatedUser user_;
    ManageTesting::ManageWorld world_;
    std::optional<FileManagerTesting::FileManager> fileManager_;
    std::unique_ptr<ManageSoftwareWindow> manage_;
    std::unique_ptr<SettingsWindow> settings_;
    std::unique_ptr<SaveCardAsImageWindow> saveCard_;
    std::optional<MainWindowTesting::Harness> mainWindow_;
    ViewsWindowFactory factory_;
    WindowRegistry registry_{factory_, false};
    // Built with the same factory as the registry and before the first make(), so the board can be
    // opened through the registry. Its settings and secrets are kept in memory.
    FleetWindows fleet_{factory_,
                        {std::make_shared<FleetKit::InMemoryFleetSettings>(),
                         std::make_shared<OrvaneTesting::InMemoryFleetSecrets>(),
                         [](const std::string&, const std::optional<QUuid>&) {}, quiet()}};
};

// The strings have to match those in make(). A new kind needs a branch there too, or the settings
// window would be tested twice under another name.
const std::vector<std::string> kinds{"file manager", "software manager", "fleet board",
                                     "settings",     "save card",        "guided build"};

} // namespace

TEST(WindowKeys, EscapeAndCtrlWCloseEachWindow) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real keys need an X server (XvfbSmoke.WindowKeys)";
    for (const std::string& kind : kinds)
        for (const char* key : {"Escape", "ctrl+w"}) {
            SCOPED_TRACE(kind + ", " + key);
            // The key closes the window, so each pair of kind and key starts with a new set.
            Windows windows;
            // The guided build is deleted once closed.
            QPointer<QWidget> window = windows.make(kind);
            ASSERT_TRUE(window);
            OrvaneTesting::realKey(key);
            // A window that was deleted on closing turns the QPointer null, and that counts as
            // closed just like a hidden one.
            EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !window || !window->isVisible(); }));
        }
}

// Ctrl+Q in any of them closes every window of the application, as the main window's Quit does.
TEST(WindowKeys, CtrlQQuitsFromEachWindow) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real keys need an X server (XvfbSmoke.WindowKeys)";
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        // A plain second window stands for the rest of the application. It has to close as well,
        // which tells quitting from closing the active window alone. It is shown first, so that
        // the window under test becomes the active one after it.
        QWidget other;
        other.setWindowTitle("Orvane");
        other.show();
        Windows windows;
        QPointer<QWidget> window = windows.make(kind);
        ASSERT_TRUE(window);
        OrvaneTesting::realKey("ctrl+q");
        EXPECT_TRUE(OrvaneTesting::spinUntil(
            [&] { return (!window || !window->isVisible()) && !other.isVisible(); }));
    }
}

// The main window is not among kinds, so it gets its own test. The harness keeps it after closing,
// which is why a plain pointer will do here.
TEST(WindowKeys, CtrlWClosesTheMainWindow) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real keys need an X server (XvfbSmoke.WindowKeys)";
    MainWindowTesting::Harness h;
    QWidget* window = &h.show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, OrvaneTesting::hangLimitMsecs()))
        << "the window never became active";
    OrvaneTesting::realKey("ctrl+w");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !window->isVisible(); }));
}

// The application ends with its main window, so closing it (its title bar, Ctrl+W) takes the file
// manager along. A file manager with a question open stays, brought forward with the question, and
// the main window stays too; one running a copy asks first ("Stop the copy and close?") and the
// main window stays until that is answered. Neither is left without a way back.
TEST(WindowKeys, ClosingTheMainWindowTakesTheFileManagerAlong) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real keys need an X server (XvfbSmoke.WindowKeys)";
    // Returns the result instead of checking it, so that the caller can ASSERT on it and stop
    // before a key goes to the wrong window.
    const auto activate = [](QWidget* window) {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window, OrvaneTesting::hangLimitMsecs());
    };
    // The whole screen, as the user sees the windows over one another.
    const auto screenShot = [](const std::string& name) {
        // Pending events are handled first so that the windows are painted. Window 0 is the whole
        // screen, so the picture shows which window lies over which.
        const auto file = OrvaneTesting::screenshotFolder() / (name + ".png");
        QApplication::processEvents();
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        return screen.save(QString::fromStdString(file.string()), "PNG") &&
               OrvaneTesting::checkScreenshot(file, screen.size());
    };
    const auto shown = [](QWidget* window) {
        window->show();
        return QTest::qWaitForWindowExposed(window, OrvaneTesting::hangLimitMsecs());
    };
    {
        SCOPED_TRACE("nothing open in the file manager");
        MainWindowTesting::Harness main;
        FileManagerTesting::FileManager fm;
        // The file manager is shown first and the main window activated after it, so Ctrl+W goes
        // to the main window and the file manager can close only along with it.
        ASSERT_TRUE(shown(fm.window.get()));
        QWidget* window = &main.show();
        ASSERT_TRUE(activate(window));
        OrvaneTesting::realKey("ctrl+w");
        EXPECT_TRUE(
            OrvaneTesting::spinUntil([&] { return !window->isVisible() && !fm.window->isVisible(); }));
    }
    {
        SCOPED_TRACE("a question open in the file manager");
        MainWindowTesting::Harness main;
        FileManagerTesting::FileManager fm;
        ASSERT_TRUE(shown(fm.window.get()));
        fm.window->promptNewDrawer();
        // The question deletes itself once answered.
        QPointer<QWidget> prompt = FileManagerTesting::waitForWindow("newDrawerPrompt");
        ASSERT_FALSE(prompt.isNull());
        QWidget* window = &main.show();
        ASSERT_TRUE(activate(window));
        // Asks the window to close without a key, so that the test covers this way besides Ctrl+W.
        OrvaneTesting::askWindowToClose(window);
        // Waiting for the question to become active also gives the refused close time to work
        // through. The three windows are checked after that, when a wrongly closed one would be
        // gone.
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return QApplication::activeWindow() == prompt.data(); }))
            << "the question comes forward";
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(fm.window->isVisible());
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_TRUE(screenShot("main-window-closed-file-manager-asking"));
        // Answered, the next close takes both.
        OrvaneTesting::realKey("Escape");
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !prompt || !prompt->isVisible(); }));
        // The keyboard was with the question, so the main window has to be made active again
        // before Ctrl+W.
        ASSERT_TRUE(activate(window));
        OrvaneTesting::realKey("ctrl+w");
        EXPECT_TRUE(
            OrvaneTesting::spinUntil([&] { return !window->isVisible() && !fm.window->isVisible(); }));
    }
    {
        SCOPED_TRACE("a copy running in the file manager");
        MainWindowTesting::Harness main;
        FileManagerTesting::FileManager fm;
        ASSERT_TRUE(shown(fm.window.get()));
        std::atomic<bool> stopped = false;
        fm.window->model().runTransfer({}, [&](std::stop_token stop, const TransferEngine::Tellers&) {
            // A stop request is the one way out of the loop, so a set flag means that the copy was
            // told to stop and did not simply finish.
            while (!stop.stop_requested()) {
                fm.window->model().publishProgress({3, 10, 4000, 10000, "Docs/manual.txt"});
                // clock-ok: paces the stand-in copy's progress until it is stopped
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            stopped = true;
        });
        QWidget* window = &main.show();
        ASSERT_TRUE(activate(window));
        OrvaneTesting::askWindowToClose(window);
        // The close is not carried out yet. It turns into this question, and both windows stay
        // while it is open.
        auto* question = FileManagerTesting::waitForWindow<QMessageBox>("stopCopyAndClose");
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(fm.window->isVisible());
        // The question has to be in front before the picture is taken and its button is clicked
        // with the real mouse.
        ASSERT_TRUE(QTest::qWaitForWindowActive(question, OrvaneTesting::hangLimitMsecs()));
        EXPECT_TRUE(screenShot("main-window-closed-file-manager-copying"));
        QWidget* stop = question->findChild<QPushButton*>("stopAndClose");
        ASSERT_NE(stop, nullptr);
        OrvaneTesting::realClick(stop);
        // Both are needed: the copy has seen the stop request, and the file manager has closed
        // after it.
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return stopped && !fm.window->isVisible(); }));
        EXPECT_TRUE(window->isVisible()) << "the main window waits for its own close";
    }
}

TEST(XvfbSmoke, WindowKeys) {
    // Inside the inner run the X server is already there, so this test steps aside and does not
    // start a further one.
    if (OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    for (const char* test :
         {"WindowKeys.EscapeAndCtrlWCloseEachWindow", "WindowKeys.CtrlQQuitsFromEachWindow",
          "WindowKeys.CtrlWClosesTheMainWindow", "WindowKeys.ClosingTheMainWindowTakesTheFileManagerAlong"})
        OrvaneTesting::expectPassesOnOwnXvfb(test, 300);
}
