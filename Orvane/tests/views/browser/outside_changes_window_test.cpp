// What the file manager window does about the files of this computer as other programs and the
// system leave them: an ADF the user may not write offers no change to real keys, menus and drags
// (on an X server of the test's own: XvfbSmoke.FileManagerOffersNoChangeToAReadOnlyAdf runs it
// there), and a folder pane follows what another program changes in the folder and its files.

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/BrowserModeView.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "testing/HangLimit.hpp"
#include "testing/ReadOnlyFile.hpp"
#include "testing/qt/RealInput.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;

namespace {

std::vector<std::string> rowNames(const BrowserEntryTable* table) {
    std::vector<std::string> names;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        names.push_back(table->model()->index(r, 0).data().toString().toStdString());
    return names;
}

QRect rowRect(const BrowserEntryTable* table, const std::string& name) {
    for (int r = 0; r < table->model()->rowCount(); ++r)
        if (table->model()->index(r, 0).data().toString().toStdString() == name)
            return table->visualRect(table->model()->index(r, 0));
    ADD_FAILURE() << "no row " << name;
    return {};
}

} // namespace

// A user opens an ADF that lies on a read-only mount and tries every way to change it with the
// real mouse and keyboard: the commands are disabled, Delete and F2 do nothing, the entry menu
// offers its changes disabled, and a file dragged in from the other pane is not taken. No question
// comes up, and the file stays as it was.
TEST(FileManagerOutsideChanges, AReadOnlyAdfOffersNoChange) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real input needs an X server (XvfbSmoke.FileManagerOffersNoChangeToAReadOnlyAdf)";
    FileManager fm;
    const fs::path adf = iconFloppy(fm.dir / "Workbench.adf");
    const std::string before = OrvaneTesting::sha256HexOfFile(adf);
    OrvaneTesting::ReadOnlyFile locked(adf);
    ORVANE_REQUIRE_READ_ONLY_FILE(locked);
    fs::create_directories(fm.dir / "host");
    OrvaneTesting::writeText(fm.dir / "host" / "note.txt", "a note");
    auto& left = fm.model().leftPane();
    auto& right = fm.model().rightPane();
    ASSERT_EQ(fm.open(left, D{D::HostFolder{fm.dir / "host"}}), std::nullopt);
    ASSERT_EQ(fm.open(right, D{D::Adf{adf}}), std::nullopt) << "opened for reading";
    EXPECT_TRUE(right.isCurrentSourceReadOnly());

    fm.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fm.window.get(), OrvaneTesting::hangLimitMsecs()));
    fm.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fm.window.get(), OrvaneTesting::hangLimitMsecs()));
    BrowserEntryTable* table = fm.window->rightView()->table();
    OrvaneTesting::realClick(table->viewport(), rowRect(table, "Tool").center());
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return right.selection() == std::set<std::string>{"Tool"}; }));
    EXPECT_EQ(&fm.model().focusedPane(), &right);
    EXPECT_TRUE(fm.window->rightView()->findChild<QWidget*>("readOnlyTag")->isVisible());
    for (const char* command : {"newDrawer", "rename", "delete"})
        EXPECT_FALSE(fm.window->findChild<QPushButton*>(command)->isEnabled()) << command;

    OrvaneTesting::realKey("Delete");
    OrvaneTesting::realKey("ctrl+BackSpace");
    OrvaneTesting::realKey("F2");
    OrvaneTesting::realDrag(fm.window->leftView()->table()->viewport(),
                            rowRect(fm.window->leftView()->table(), "note.txt").center(), table->viewport(),
                            rowRect(table, "Tool").center() + QPoint(0, 60));
    // The menu comes after the keys and the drop: once it is up, they have all been taken.
    OrvaneTesting::realClick(table->viewport(), rowRect(table, "Tool").center(), 3);
    auto* menu = waitForWindow<QMenu>("entryMenu");
    ASSERT_TRUE(menu);
    const auto items = menuItems(*menu);
    const auto has = [&](const std::string& item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    EXPECT_TRUE(has("[Rename…]") && has("[Delete…]")) << testing::PrintToString(items);
    for (const char* change : {"Rename…", "New Drawer…", "Delete…"})
        EXPECT_FALSE(has(change)) << change << " offered";
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*fm.window, "fm-read-only-adf"));
    OrvaneTesting::realKey("Escape");

    EXPECT_EQ(shownWindow<QMessageBox>("deleteConfirm"), nullptr);
    EXPECT_EQ(shownWindow<QMessageBox>("replaceQuestion"), nullptr);
    EXPECT_FALSE(right.pendingRename());
    EXPECT_FALSE(fm.model().hasActiveTransfer());
    EXPECT_EQ(right.errorMessage(), std::nullopt);
    EXPECT_EQ(fm.model().lastError(), std::nullopt);
    const auto rows = rowNames(table);
    EXPECT_EQ(rows.size(), right.entries().size());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "note.txt"), rows.end());
    fm.model().closeAllSources();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.activity.browserOpenKeys().empty(); }));
    EXPECT_EQ(OrvaneTesting::sha256HexOfFile(adf), before);
}

TEST(XvfbSmoke, FileManagerOffersNoChangeToAReadOnlyAdf) {
    if (OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    OrvaneTesting::expectPassesOnOwnXvfb("FileManagerOutsideChanges.AReadOnlyAdfOffersNoChange", 300);
}

// A shell adds, renames and removes files of the folder a pane lists, in either layout: the table
// follows by itself, with no Refresh.
TEST(FileManagerOutsideChanges, AFolderPaneFollowsChangesMadeOutside) {
    for (const QString mode : {"dualPane", "browser"}) {
        SCOPED_TRACE(mode.toStdString());
        FileManager fm(mode);
        const fs::path folder = fm.dir / "host";
        fs::create_directories(folder);
        OrvaneTesting::writeText(folder / "kept.txt", "k");
        const bool browser = mode == "browser";
        auto& pane = browser ? fm.model().browserPane() : fm.model().leftPane();
        fm.window->show();
        ASSERT_EQ(fm.open(pane, D{D::HostFolder{folder}}), std::nullopt);
        const BrowserEntryTable* table = browser
                                             ? fm.window->browserModeView()->findChild<BrowserEntryTable*>()
                                             : fm.window->leftView()->table();
        ASSERT_TRUE(table);
        const auto shows = [&](std::vector<std::string> names) {
            return OrvaneTesting::spinUntil([&] { return rowNames(table) == names; });
        };
        ASSERT_TRUE(shows({"kept.txt"}));

        OrvaneTesting::writeText(folder / "added.txt", "a");
        EXPECT_TRUE(shows({"added.txt", "kept.txt"}));
        fs::rename(folder / "added.txt", folder / "renamed.txt");
        EXPECT_TRUE(shows({"kept.txt", "renamed.txt"}));
        if (!browser)
            EXPECT_TRUE(OrvaneTesting::saveScreenshot(*fm.window, "fm-folder-follows-outside"));
        // Written into where it is: the folder's names stay, the file's size moves.
        OrvaneTesting::writeText(folder / "kept.txt", "kept, and written again");
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] {
            return !pane.entries().empty() && pane.entries().front().name == "kept.txt" &&
                   pane.entries().front().size == 23;
        }));
        fs::remove(folder / "kept.txt");
        EXPECT_TRUE(shows({"renamed.txt"}));
        EXPECT_EQ(pane.errorMessage(), std::nullopt);
    }
}
