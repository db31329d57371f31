// The file manager window: its layouts, command column, copies between panes, dialogs, the
// transfer bar, the floppy menu and the files handed over by the application.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <thread>

#include "Orvane/core/browser/SourceSession.hpp"
#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/floppy/FloppyController.hpp"
#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/BrowserModeView.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "Orvane/views/floppy/FloppyMenu.hpp"
#include "testing/Fixtures.hpp"
#include "testing/MakeAdf.hpp"
#include "testing/PeerTool.hpp"
#include "testing/floppy/FakeFloppyDrive.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;
using OrvaneTesting::saveScreenshot;

namespace {

// The search covers the whole subtree under `parent` and matches both object name and type. A miss
// is recorded with the name looked for and null is returned, so an object name changed in the
// views has to be changed here too.
template <typename W> W* child(QWidget* parent, const char* name) {
    W* found = parent->findChild<W*>(name);
    EXPECT_TRUE(found) << name;
    return found;
}

// A host tree for a card's DH0: drawers with icons and the Workbench default icons.
fs::path iconTree(const fs::path& at) {
    // An icon lies beside what it belongs to and not inside it: `Docs.info` next to the drawer
    // `Docs`, `Tool.info` next to the file `Tool`.
    fs::create_directories(at / "Docs");
    fs::create_directories(at / "Prefs" / "Env-Archive" / "Sys");
    OrvaneTesting::writeFile(at / "Docs.info", toolIcon(2, {}));
    // The contents come from fixed arguments, so they are the same on every run. The copy test
    // still compares with this file and not with a constant, which lets the size change freely.
    OrvaneTesting::writeFile(at / "Tool", OrvaneTesting::pseudoRandomBytes(5000, 7));
    OrvaneTesting::writeFile(at / "Tool.info", toolIcon(3));
    OrvaneTesting::writeText(at / "Docs" / "manual.txt", "Read me first.\n");
    // Gives `def_drawer.info`, `def_project.info` and `def_ascii.info` in `Prefs/Env-Archive/Sys`.
    // The directories must exist by now, which is why they are created first.
    for (const char* name : {"def_drawer", "def_project", "def_ascii"})
        OrvaneTesting::writeFile(at / "Prefs" / "Env-Archive" / "Sys" / (std::string(name) + ".info"),
                                 toolIcon(4, {}));
    return at;
}

// `isVisible()` holds only when the widget and all its parents are shown, so the window is shown
// before anything is looked at. Otherwise the checks for hidden widgets would pass without proving
// anything.
TEST(FileManagerWindow, TwoEmptyPanes) {
    FileManager fm;
    fm.window->show();
    // Both panes use the same object names, so each lookup starts at the pane's own view. A search
    // from the window could find the other pane's widget.
    for (DiskBrowserPaneView* view : {fm.window->leftView(), fm.window->rightView()}) {
        auto* empty = child<QWidget>(view, "emptyState");
        EXPECT_TRUE(empty->isVisible());
        EXPECT_EQ(child<QLabel>(view, "emptyTitle")->text(), "No Disk Open");
        for (const char* button : {"openImageButton", "openADFButton", "openFolderButton"})
            EXPECT_TRUE(child<QPushButton>(view, button)->isEnabled());
        EXPECT_EQ(child<QToolButton>(view, "sourcePicker")->text(), "Open…");
        EXPECT_FALSE(child<QWidget>(view, "closeSourceButton")->isVisible());
        EXPECT_FALSE(child<QWidget>(view, "partitionPicker")->isVisible());
        EXPECT_EQ(child<QLabel>(view, "statusCounts")->text(), "No source");
    }
    for (const char* command : {"copyRight", "copyLeft", "newDrawer", "rename", "delete", "refresh"})
        EXPECT_FALSE(child<QPushButton>(fm.window.get(), command)->isEnabled()) << command;
    // Without a floppy controller the menu stays, disabled, and says why.
    auto* floppy = child<QToolButton>(fm.window.get(), "floppyMenu");
    EXPECT_FALSE(floppy->isEnabled());
    EXPECT_EQ(floppy->toolTip(), "Floppy drives are not supported in this version");
    EXPECT_FALSE(child<QWidget>(fm.window.get(), "transferBar")->isVisible());
    // The click is recorded by the test's own window set-up. Comparing the whole list also fails
    // when the click opens something twice or opens anything else.
    child<QToolButton>(fm.window.get(), "saveCardAsImage")->click();
    EXPECT_EQ(fm.opened, std::vector<std::string>{"save-card-as-image"});
    EXPECT_TRUE(saveScreenshot(*fm.window, "fm-dual-empty"));
}

// The window's own failures come in an alert named after the window, as the user knows it.
TEST(FileManagerWindow, ModelErrorAlertIsNamedForTheWindow) {
    FileManager fm;
    fm.window->show();
    // The error is set straight in the model, with no transfer running. What is tested is the way
    // from the model to the alert, not the failure itself.
    fm.model().setLastError("Cannot close system.hdf while a transfer is running.");
    auto* alert = waitForWindow<QMessageBox>("modelError");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), "Amiga File Manager");
    EXPECT_EQ(alert->text(), "Amiga File Manager");
    EXPECT_EQ(alert->informativeText(), "Cannot close system.hdf while a transfer is running.");
    pressButton(alert, "OK");
    // Dismissing the alert must clear the error in the model too. The wait lets events run until
    // that has happened.
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !fm.model().lastError(); }));
}

TEST(FileManagerWindow, LayoutValues) {
    {
        // "sideways" names no layout. The window then shows the two panes, but neither layout
        // button is checked, because the value matches neither. The inner block ends this window
        // before the next one is made.
        FileManager fm(QString("sideways"));
        EXPECT_FALSE(fm.window->isBrowserMode());
        EXPECT_FALSE(child<QToolButton>(fm.window.get(), "dualPaneLayout")->isChecked());
        EXPECT_FALSE(child<QToolButton>(fm.window.get(), "browserLayout")->isChecked());
        fm.window->show();
        EXPECT_FALSE(child<QWidget>(fm.window.get(), "browserNewDrawer")->isVisible());
        EXPECT_TRUE(fm.window->leftView()->isVisible());
        child<QToolButton>(fm.window.get(), "browserLayout")->click();
        AppCoreTestSupport::deliverPostedEvents(); // the toolbar lays itself out again
        EXPECT_TRUE(fm.window->isBrowserMode());
        // The click also stores the choice. The stored text "browser" is the same one the second
        // window below is started with, so what is written here can be read back as a layout.
        EXPECT_EQ(fm.defaults.stringForKey(DiskBrowserWindow::viewModeKey), "browser");
        EXPECT_TRUE(fm.window->browserModeView()->isVisible());
        EXPECT_TRUE(child<QWidget>(fm.window.get(), "browserNewDrawer")->isVisible());
    }
    FileManager browser(QString("browser"));
    EXPECT_TRUE(browser.window->isBrowserMode());
    EXPECT_TRUE(child<QToolButton>(browser.window.get(), "browserLayout")->isChecked());
}

// The test never shows the window: unlike `isVisible()`, `isEnabled()` does not depend on that.
TEST(FileManagerWindow, CopyButtonsFollowBothPanes) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    const fs::path card = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "card.hdf");
    fs::create_directories(fm.dir / "host");
    // The last argument opens the card read-only. The test rests on it: the card may be copied
    // from, but takes no copy and no new drawer.
    ASSERT_EQ(fm.open(left, D{D::Image{card}}, true), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::HostFolder{fm.dir / "host"}}), std::nullopt);
    EXPECT_FALSE(canCopy(fm.model(), left, right)) << "nothing selected";
    left.setSelection({"Docs"});
    EXPECT_TRUE(canCopy(fm.model(), left, right)) << "a read-only source may be copied from";
    // The other direction is ruled out twice over: nothing is selected on the right, and the left
    // side cannot be written.
    EXPECT_FALSE(canCopy(fm.model(), right, left));
    right.setSelection({});
    EXPECT_TRUE(child<QPushButton>(fm.window.get(), "copyRight")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(fm.window.get(), "copyLeft")->isEnabled());
    // The focused pane (the right one, after its selection) decides the other commands.
    fm.model().focus(right);
    EXPECT_TRUE(child<QPushButton>(fm.window.get(), "newDrawer")->isEnabled());
    // The host folder can be written, so New Drawer is offered, but rename needs a selected entry
    // and the right pane has none.
    EXPECT_FALSE(child<QPushButton>(fm.window.get(), "rename")->isEnabled());
    fm.model().focus(left);
    EXPECT_FALSE(child<QPushButton>(fm.window.get(), "newDrawer")->isEnabled()) << "read-only";
    EXPECT_TRUE(child<QPushButton>(fm.window.get(), "refresh")->isEnabled());
}

TEST(FileManagerWindowPeer, CopyRightListsTheFilesInTheHostFolder) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    // A scratch copy is used because the tool below writes to the card, and the fixture has to
    // stay as it is for other tests.
    const fs::path card = OrvaneTesting::scratchCopy("fat/card-mbr-fat32-rdb.img", fm.dir / "card.img");
    fs::create_directories(fm.dir / "host");
    // DH0 of the card (its RDB slice starts at block 71680) gets icons and the Workbench default
    // icons first, by diskwright.
    const fs::path tree = iconTree(fm.dir / "tree");
    for (const char* item : {"Docs", "Docs.info", "Tool", "Tool.info", "Prefs"}) {
        // Each item is copied by a run of its own, under the same name at the root of DH0. The
        // slice start is passed because the Amiga disk does not begin at the first block of the
        // card. A failed run ends the test with the tool's own error text.
        const auto copied =
            OrvaneTesting::runTool({ORVANE_DISKWRIGHT, "disk", "fs", "copy", card.string(), "DH0",
                                    (tree / item).string(), item, "--slice-lba", "71680"},
                                   "diskwright");
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
    }
    // The card is chosen in the panel of the left pane, the folder in the right one's.
    fm.window->show();
    child<QPushButton>(fm.window->leftView(), "openImageButton")->click();
    ASSERT_EQ(fm.dialogs->shown.size(), 1u);
    fm.dialogs->answer(card);
    // Opening goes on after the panel is answered. Until the pane has settled, its error message
    // and entries say nothing about the card.
    ASSERT_TRUE(BrowserTestSupport::Window::settle(left));
    child<QPushButton>(fm.window->rightView(), "openFolderButton")->click();
    // The folder button must ask for a directory, not for a file as the image button does.
    ASSERT_TRUE(fm.dialogs->shown.front().open->choosesFolder);
    fm.dialogs->answer(fm.dir / "host");
    ASSERT_TRUE(BrowserTestSupport::Window::settle(right));
    ASSERT_EQ(left.errorMessage(), std::nullopt);
    // The tool wrote to DH0, so the pane has to show that partition before the names selected
    // below can be found.
    fm.showPartition(left, "DH0");

    left.setSelection({"Docs", "Tool"});
    auto* copy = child<QPushButton>(fm.window.get(), "copyRight");
    ASSERT_TRUE(copy->isEnabled());
    // The total is taken from the pane's entries instead of being written out, so only the wording
    // and the two selected entries are fixed here.
    EXPECT_EQ(child<QLabel>(fm.window->leftView(), "statusCounts")->text().toStdString(),
              std::to_string(left.entries().size()) + " items, 2 selected");
    EXPECT_TRUE(child<QLabel>(fm.window->leftView(), "statusSpace")->text().contains("free of"));
    // clock-ok: lets the row icons in for the screenshot, which checks nothing about them
    OrvaneTesting::spinFor(std::chrono::milliseconds(300)); // the row icons arrive
    EXPECT_TRUE(saveScreenshot(*fm.window, "fm-dual-copy"));

    copy->click();
    // The order matters: first the transfer ends, then the destination pane settles with its new
    // listing. Reading `entries()` sooner could still give the empty folder.
    ASSERT_TRUE(fm.transferEnded());
    ASSERT_TRUE(BrowserTestSupport::Window::settle(right));
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    // The file inside `Docs` shows that a selected drawer is copied with its contents and not just
    // created.
    EXPECT_EQ(OrvaneTesting::readFile(fm.dir / "host" / "Docs" / "manual.txt"),
              OrvaneTesting::readFile(tree / "Docs" / "manual.txt"));
    EXPECT_EQ(OrvaneTesting::readFile(fm.dir / "host" / "Tool"), OrvaneTesting::readFile(tree / "Tool"));
    std::set<std::string> listed;
    for (const auto& entry : right.entries())
        listed.insert(entry.name);
    // Only the two selected names are looked for, so the check does not depend on whether the copy
    // brings other files along.
    EXPECT_TRUE(listed.contains("Docs") && listed.contains("Tool"));
}

// A copy onto an Amiga volume that had to name a host file anew tells so once it ends, the host's
// name beside the one on the volume.
TEST(FileManagerWindow, ACopyTellsTheNamesItGaveAnew) {
    FileManager fm;
    // The three bytes are one character in UTF-8, a star, which an AmigaDOS name cannot hold. The
    // escape ends at the dot, since a dot is not a hex digit.
    const std::string starred = "Caf\xE2\x98\x85.txt";
    fs::create_directories(fm.dir / "host");
    OrvaneTesting::writeText(fm.dir / "host" / starred, "star");
    // This file already has the name the starred one would get with an underscore for the star.
    // The star file therefore has to move on to `Caf__2.txt`: `Caf_` for the replaced star, then
    // `_2` because `Caf_.txt` is taken.
    OrvaneTesting::writeText(fm.dir / "host" / "Caf_.txt", "plain");
    OrvaneTesting::makeAdf(fm.dir / "to.adf", "To", {});
    fm.window->show();
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    ASSERT_EQ(fm.open(left, D{D::HostFolder{fm.dir / "host"}}), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::Adf{fm.dir / "to.adf"}}), std::nullopt);
    left.setSelection({starred, "Caf_.txt"});
    child<QPushButton>(fm.window.get(), "copyRight")->click();
    ASSERT_TRUE(fm.transferEnded());
    // A changed name is a notice and not an error, so `lastError()` stays empty although an alert
    // follows.
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    auto* alert = waitForWindow<QMessageBox>("transferNotice");
    ASSERT_TRUE(alert);
    // The 1 counts the renamed files only: `Caf_.txt` kept its name and is not listed. The bytes
    // before the new name are an arrow in UTF-8.
    EXPECT_EQ(alert->informativeText().toStdString(),
              "Stored under other names, as AmigaDOS names cannot hold all their characters (1): " + starred +
                  " \xE2\x86\x92 Caf__2.txt");
    EXPECT_TRUE(saveScreenshot(*alert, "fm-copy-renamed"));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(right));
    std::set<std::string> listed;
    for (const auto& entry : right.entries())
        listed.insert(entry.name);
    // Comparing the whole set shows that both files arrived and neither replaced the other.
    EXPECT_EQ(listed, (std::set<std::string>{"Caf_.txt", "Caf__2.txt"}));
    pressButton(alert, "OK");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !fm.model().lastNotice(); }));
}

// The root crumb of an Amiga volume ends in the device's colon; a folder of this computer is named
// by its path, with no colon after it.
TEST(FileManagerWindow, CrumbsOfAnAmigaVolumeAndOfAHostFolder) {
    FileManager fm;
    fm.window->show();
    const fs::path card = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "card.hdf");
    const fs::path host = fm.dir / "hostfiles";
    fs::create_directories(host / "Docs");
    ASSERT_EQ(fm.open(fm.model().leftPane(), D{D::Image{card}}, true), std::nullopt);
    ASSERT_EQ(fm.open(fm.model().rightPane(), D{D::HostFolder{host}}), std::nullopt);
    // The crumbs are read only after posted events are delivered, so that anything the two opens
    // have queued for the window is done.
    AppCoreTestSupport::deliverPostedEvents();
    const auto crumbs = [](DiskBrowserPaneView* view) {
        QStringList texts;
        for (auto* crumb : view->findChildren<QToolButton*>("crumb"))
            texts << crumb->text();
        return texts;
    };
    const QStringList amiga = crumbs(fm.window->leftView());
    // The size is asserted first because `front()` on an empty list is not allowed.
    ASSERT_EQ(amiga.size(), 1);
    EXPECT_TRUE(amiga.front().endsWith(":")) << amiga.front().toStdString();
    // Joining with a bar checks the number of crumbs as well: a second crumb would put a "|" in
    // the text, and it would no longer equal the path.
    EXPECT_EQ(crumbs(fm.window->rightView()).join("|").toStdString(), host.string());
    EXPECT_TRUE(saveScreenshot(*fm.window, "fm-host-crumb"));
}

TEST(FileManagerWindow, TheTransferBarShowsTheRunAndCancels) {
    FileManager fm;
    fm.window->show();
    std::atomic<bool> release = false;
    std::atomic<bool> stopped = false;
    // This stands in for a real copy. It publishes the same progress again and again, so the
    // window shows a steady state however late it is looked at, and it ends when a stop is
    // requested through the token.
    fm.model().runTransfer({}, [&](std::stop_token stop, const TransferEngine::Tellers& tellers) {
        while (!release && !stop.stop_requested()) {
            fm.model().publishProgress({3, 10, 4000, 10000, "Docs/manual.txt"});
            // clock-ok: paces the stand-in copy's progress until the test lets it go
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Records why the loop ended, so that the test can tell a cancelled run from one that
        // merely finished.
        stopped = stop.stop_requested();
        (void)tellers;
    });
    auto* bar = child<QWidget>(fm.window.get(), "transferBar");
    auto* caption = child<QLabel>(bar, "transferCaption");
    // The progress reaches the window some time after it is published, so the test waits for the
    // caption as well as for the bar.
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return bar->isVisible() && caption->text().startsWith("3/10"); }));
    EXPECT_EQ(child<QLabel>(bar, "transferCaption")->text(), "3/10 \u2014 Docs/manual.txt");
    // The bar follows the bytes, in thousandths: 4000 of 10000 gives 400. The file count, 3 of 10,
    // would have given 300.
    EXPECT_EQ(child<QProgressBar>(bar, "transferProgress")->value(), 400);
    for (const char* command : {"copyRight", "copyLeft", "newDrawer", "rename", "delete"})
        EXPECT_FALSE(child<QPushButton>(fm.window.get(), command)->isEnabled()) << command;
    // Cancel only requests the stop. The run ends when the loop next looks at its token, which is
    // why the end is waited for before `stopped` is read.
    child<QPushButton>(bar, "transferCancel")->click();
    ASSERT_TRUE(fm.transferEnded());
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(bar->isVisible());
}

TEST(FileManagerWindow, ASlowCopyShowsItsProgress) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    // Source and destination are separate copies of one fixture, so writing to one cannot change
    // what is read from the other.
    const fs::path from = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "from.hdf");
    const fs::path to = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "to.hdf");
    ASSERT_EQ(fm.open(left, D{D::Image{from}}), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::Image{to}}), std::nullopt);
    fm.showPartition(right, "DH1");
    // Writes to the destination wait until the test has watched the run: a copy that was only
    // slowed could end, on a busy machine, before the window was looked at.
    std::atomic<bool> held = true;
    // Declared after `held` and `fm`, so it is destroyed before them: the waiting write is let go
    // while both still exist.
    struct Release {
        std::atomic<bool>& held;
        ~Release() { held = false; }
    } release{held}; // a failed check must not leave the copy waiting
    // The hook is set on the device of the destination's own session. It runs for the writes to
    // that device and holds them there; returning true lets the write go on.
    right.currentSession()->sync([&](SourceSession& session) {
        session.device()->setWriteHook([&](int64_t, int64_t) {
            while (held)
                // clock-ok: polls for the test's release
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        });
    });
    fm.window->show();
    left.setSelection({"Bin", "Docs"});
    child<QPushButton>(fm.window.get(), "copyRight")->click();
    auto* bar = child<QWidget>(fm.window.get(), "transferBar");
    auto* caption = child<QLabel>(fm.window.get(), "transferCaption");
    // Any caption with a slash will do, because how far the copy has come when its first write is
    // held is not fixed. The long limit is for slow machines.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return bar->isVisible() && caption->text().contains("/"); },
                                         std::chrono::seconds(60)))
        << caption->text().toStdString();
    EXPECT_TRUE(saveScreenshot(*fm.window, "fm-transfer"));
    // The screenshot has to come first: once the writes are let go, the copy can end and the bar
    // disappear at any moment.
    held = false;
    ASSERT_TRUE(fm.transferEnded());
    ASSERT_TRUE(BrowserTestSupport::Window::settle(right));
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    EXPECT_NO_THROW(BrowserTestSupport::entryNamed(right, "Docs"));
    // The hook refers to `held`, which goes out of scope before `fm` does. Taking it off here
    // keeps the session from calling it afterwards.
    right.currentSession()->sync([](SourceSession& session) { session.device()->setWriteHook({}); });
}

TEST(FileManagerWindow, NewDrawerAndDeleteActOnWhatTheyNamed) {
    FileManager fm;
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    fs::create_directories(fm.dir / "a");
    fs::create_directories(fm.dir / "b");
    // Both folders hold the same three names, so a deletion that went to the wrong pane would find
    // its files there and show up in the checks.
    for (const char* name : {"one", "two", "three"}) {
        OrvaneTesting::writeText(fm.dir / "a" / name, name);
        OrvaneTesting::writeText(fm.dir / "b" / name, name);
    }
    ASSERT_EQ(fm.open(left, D{D::HostFolder{fm.dir / "a"}}), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::HostFolder{fm.dir / "b"}}), std::nullopt);
    fm.window->show();

    // Blanks create nothing; blanks around a name are trimmed.
    fm.model().focus(left);
    // The first round types only blanks and a tab and must leave the folder unchanged. The second
    // must create `New`, without the blanks around it.
    for (const char* typed : {"   \t ", "  New  "}) {
        fm.window->promptNewDrawer();
        auto* prompt = waitForWindow<QDialog>("newDrawerPrompt");
        ASSERT_TRUE(prompt);
        prompt->findChild<QLineEdit*>("promptField")->setText(typed);
        ASSERT_TRUE(pressButton(prompt, "Create"));
        ASSERT_TRUE(BrowserTestSupport::Window::settle(left));
    }
    EXPECT_TRUE(fs::is_directory(fm.dir / "a" / "New"));
    // Four entries are the three files and `New`, so the round with blanks created nothing under
    // any name. The empty braces stand for the end iterator.
    EXPECT_EQ(std::distance(fs::directory_iterator(fm.dir / "a"), {}), 4);

    // The question names two entries of the left pane; the focus then moves to the right pane
    // and a third name is selected there: only the two named entries of the left pane go.
    left.setSelection({"one", "two"});
    fm.window->confirmDelete();
    auto* question = waitForWindow<QMessageBox>("deleteConfirm");
    ASSERT_TRUE(question);
    // Several entries are counted in the question, while a single one is named, as the question
    // further down shows.
    EXPECT_EQ(question->text(), "Delete 2 items? This cannot be undone.");
    right.setSelection({"three"});
    fm.model().focus(right);
    ASSERT_TRUE(pressButton(question, "Delete"));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(left));
    EXPECT_FALSE(fs::exists(fm.dir / "a" / "one"));
    EXPECT_FALSE(fs::exists(fm.dir / "a" / "two"));
    EXPECT_TRUE(fs::exists(fm.dir / "a" / "three"));
    EXPECT_TRUE(fs::exists(fm.dir / "b" / "three"));

    // A name selected when asked and gone by the answer is not deleted again or elsewhere.
    right.setSelection({"three"});
    // The right pane still has the focus from above, so this question is about folder `b`.
    fm.window->confirmDelete();
    question = waitForWindow<QMessageBox>("deleteConfirm");
    EXPECT_EQ(question->text(), "Delete \u201cthree\u201d? This cannot be undone.");
    // The file is removed behind the pane's back and the pane is then reloaded, so the name is
    // gone from the listing while the question is still open.
    fs::remove(fm.dir / "b" / "three");
    right.reload([](std::exception_ptr) {});
    ASSERT_TRUE(BrowserTestSupport::Window::settle(right));
    ASSERT_TRUE(pressButton(question, "Delete"));
    // The late answer is dropped without an error: deleting something that is already gone is not
    // reported as a failure.
    EXPECT_EQ(right.errorMessage(), std::nullopt);
}

TEST(FileManagerWindow, FilesHandedOverOpenInTheFocusedPane) {
    // The reveal recorder and the handler are declared before the window set-up, which is given a
    // pointer to the handler, so they outlive it.
    AppCoreTestSupport::RecordingReveal reveal;
    OpenedURLHandler handOver(reveal, false);
    FileManager fm(std::nullopt, nullptr, &handOver);
    const fs::path card = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "card.hdf");
    handOver.openIncomingFile(card); // before the window is shown: opened when it is
    fm.window->show();
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return fm.model().leftPane().currentDescriptor().has_value(); }));
    // The file has been taken from the handler, not just read, so it will not be opened a second
    // time.
    EXPECT_FALSE(handOver.pendingFile());
    // While the window is open, into the pane focused then.
    const fs::path second = OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "second.hdf");
    // The focus is moved first, as it decides which pane receives the file. The second copy has
    // another name, so the display name at the end shows which of the two arrived.
    fm.model().focus(fm.model().rightPane());
    handOver.openIncomingFile(second);
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return fm.model().rightPane().currentDescriptor().has_value(); }));
    EXPECT_EQ(fm.model().rightPane().currentDescriptor()->displayName(), "second.hdf");
}

TEST(FileManagerWindow, FloppyWithAController) {
    // The fake drive serves the bytes of a disk image, so the read below yields a floppy that can
    // be opened and has entries.
    auto drive = std::make_shared<OrvaneTesting::FakeFloppyDrive>(
        OrvaneTesting::readFile(OrvaneTesting::fixturePath("amiga/adf-dos0-ofs.adf")));
    FileManager fm(std::nullopt, drive);
    ASSERT_TRUE(fm.window->floppy());
    const auto buttons = fm.window->findChildren<QToolButton*>();
    // Going through all tool buttons and casting each one shows that there is exactly one floppy
    // menu, which a search by name would not.
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(),
                            [](QToolButton* b) { return dynamic_cast<FloppyMenu*>(b); }),
              1);
    fm.window->show();
    // A floppy read through the menu opens as an ADF in the pane focused when it ends.
    auto* menu = dynamic_cast<FloppyMenu*>(fm.window->findChild<QToolButton*>("floppyMenu"));
    ASSERT_TRUE(menu);
    fm.model().focus(fm.model().rightPane());
    // The action asks where to save the image. The read goes to the path answered below, and the
    // same path must then be the pane's source.
    menu->readADFAction()->trigger();
    const fs::path adf = fm.dir / "read.adf";
    fm.dialogs->answer(adf);
    auto& right = fm.model().rightPane();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return right.currentDescriptor().has_value(); },
                                         std::chrono::seconds(60)));
    ASSERT_TRUE(BrowserTestSupport::Window::settle(right));
    ASSERT_TRUE(std::holds_alternative<D::Adf>(right.currentDescriptor()->source));
    EXPECT_EQ(std::get<D::Adf>(right.currentDescriptor()->source).url, adf);
    // The image just read is opened for writing, and the left pane, which did not have the focus,
    // stays empty.
    EXPECT_FALSE(right.isCurrentSourceReadOnly());
    EXPECT_FALSE(right.entries().empty());
    EXPECT_FALSE(fm.model().leftPane().currentDescriptor());
    // A failure shows in the "Floppy" alert.
    drive->failAtTrack(3);
    // This read is started on the controller itself, without the menu or a panel. The result only
    // says that it started; the failure on the track comes later, through the alert.
    ASSERT_TRUE(fm.window->floppy()->readADF(fm.dir / "bad.adf", false, {}));
    auto* alert = waitForWindow<QMessageBox>("floppyError");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), "Floppy");
    pressButton(alert, "OK");
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !fm.window->floppy()->lastError(); }));
}

} // namespace

// The dual-pane view takes Delete, F2 and the entry menu's Delete… as browser mode does, each in
// the pane it comes from; an LHA archive, only ever read, offers none of them.
TEST(FileManagerWindow, DualPaneTablesTakeDeleteAndRename) {
    FileManager fm;
    fm.window->show();
    auto& right = fm.model().rightPane();
    ASSERT_EQ(fm.open(right, D{D::Adf{iconFloppy(fm.dir / "icons.adf")}}), std::nullopt);
    BrowserEntryTable* table = fm.window->rightView()->table();
    fm.select(right, {"Tool"});
    // The menu built for the table belongs to the caller, so the test holds it in a `unique_ptr`.
    std::unique_ptr<QMenu> menu(table->contextMenuFor({"Tool"}));
    ASSERT_TRUE(menuAction(*menu, "Delete…"));
    EXPECT_TRUE(menuAction(*menu, "Delete…")->isEnabled());
    QTest::keyClick(table, Qt::Key_Delete);
    auto* confirm = waitForWindow<QMessageBox>("deleteConfirm");
    ASSERT_TRUE(confirm);
    // Nothing in the test has focused the pane by name; the key press came from its table, and the
    // command must act there.
    EXPECT_EQ(&fm.model().focusedPane(), &right);
    // Closing the question without an answer deletes nothing, so `Tool` is still there and
    // selected for the F2 below. The wait makes sure the question is gone before the next key is
    // sent.
    confirm->close();
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([] { return shownWindow<QMessageBox>("deleteConfirm") == nullptr; }));
    QTest::keyClick(table, Qt::Key_F2);
    EXPECT_TRUE(right.pendingRename());

    const fs::path archive = OrvaneTesting::scratchCopy("lha/lha-lh5-level2.lzh", fm.dir / "tools.lha");
    auto& left = fm.model().leftPane();
    ASSERT_EQ(fm.open(left, D{D::LhaArchive{archive, "host:" + archive.string(), "tools.lha", false}}),
              std::nullopt);
    EXPECT_FALSE(left.canModify());
    for (const char* command : {"newDrawer", "rename", "delete"}) {
        // The focus is put on the archive's pane, since the focused pane decides these buttons.
        // The floppy on the right can be changed, and its state would hide what is tested.
        fm.model().focus(left);
        EXPECT_FALSE(child<QPushButton>(fm.window.get(), command)->isEnabled()) << command;
    }
}
