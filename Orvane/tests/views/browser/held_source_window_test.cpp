// A file of this computer open as a source, deleted or replaced from the other pane with real clicks
// through an X server of the test's own (XvfbSmoke.FileManagerKeepsOpenSources runs these there):
// refused with a message naming where it is open, the file as it was, and the open source still
// writes into the file that is there.

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserEntryTable.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "diskkit/ffs/FFSFileSystem.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HangLimit.hpp"
#include "testing/OutsideOverwrite.hpp"
#include "testing/qt/RealInput.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;

namespace {

struct HeldKind {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;
    std::function<D(const fs::path&)> descriptor;
};

const std::vector<HeldKind>& heldKinds() {
    static const std::vector<HeldKind> all{
        {"ADF", [](const fs::path& folder) { return iconFloppy(folder / "Workbench.adf"); },
         [](const fs::path& p) { return D{D::Adf{p}}; }},
        {"image",
         [](const fs::path& folder) {
             return OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", folder / "system.hdf");
         },
         [](const fs::path& p) { return D{D::Image{p}}; }},
        {"archive",
         [](const fs::path& folder) {
             return OrvaneTesting::scratchCopy("lha/lha-lh5-level2.lzh", folder / "tools.lha");
         },
         [](const fs::path& p) {
             return D{D::LhaArchive{p, "host:" + p.string(), p.filename().string(), false}};
         }},
    };
    return all;
}

void showHeldWindow(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, OrvaneTesting::hangLimitMsecs()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, OrvaneTesting::hangLimitMsecs()))
        << "the window never became active";
}

// Clicks the entry's row in the pane's table and waits until the pane has it selected.
void clickHeldRow(DiskBrowserPaneView* view, DiskBrowserPaneModel& pane, const std::string& name) {
    BrowserEntryTable* table = view->table();
    int row = -1;
    for (int r = 0; r < table->model()->rowCount(); ++r)
        if (table->model()->index(r, 0).data().toString().toStdString() == name)
            row = r;
    ASSERT_GE(row, 0) << "no row " << name;
    OrvaneTesting::realClick(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return pane.selection() == std::set<std::string>{name}; }));
}

// The alert the pane raises for its error, its text; closed again.
std::string heldAlertText() {
    auto* alert = waitForWindow<QMessageBox>("paneError");
    if (!alert)
        return "no alert";
    const std::string text = (alert->text() + " " + alert->informativeText()).toStdString();
    alert->close();
    return text;
}

} // namespace

// Delete…: the right pane lists the folder, the left pane browses the file it holds.
TEST(FileManagerHeldSource, DeletingTheOpenFileIsRefused) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real clicks need an X server (XvfbSmoke.FileManagerKeepsOpenSources)";
    for (const HeldKind& kind : heldKinds()) {
        SCOPED_TRACE(kind.name);
        FileManager fm;
        fs::create_directories(fm.dir / "folder");
        const fs::path file = kind.make(fm.dir / "folder");
        const auto before = OrvaneTesting::readFile(file);
        ASSERT_EQ(fm.open(fm.model().leftPane(), kind.descriptor(file)), std::nullopt);
        ASSERT_EQ(fm.open(fm.model().rightPane(), D{D::HostFolder{fm.dir / "folder"}}), std::nullopt);
        showHeldWindow(fm.window.get());
        clickHeldRow(fm.window->rightView(), fm.model().rightPane(), file.filename().string());
        OrvaneTesting::realClick(fm.window->findChild<QPushButton*>("delete"));
        auto* confirm = waitForWindow<QMessageBox>("deleteConfirm");
        ASSERT_TRUE(confirm);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(confirm, OrvaneTesting::hangLimitMsecs()));
        OrvaneTesting::realClick(confirm->findChild<QPushButton*>("deleteButton"));
        const std::string said = heldAlertText();
        EXPECT_NE(said.find("“" + file.filename().string() + "” is open in the Amiga File Manager"),
                  std::string::npos)
            << said;
        ASSERT_TRUE(fs::exists(file));
        EXPECT_EQ(OrvaneTesting::readFile(file), before);
        EXPECT_TRUE(OrvaneTesting::saveScreenshot(*fm.window, std::string("file-manager-held-") + kind.name));
    }
}

// Copy onto the open file's name from the other folder, answered Replace: refused, the file as it
// was; an ADF still takes a new drawer, and it is in the file on disk.
TEST(FileManagerHeldSource, CopyingOverTheOpenFileIsRefused) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real clicks need an X server (XvfbSmoke.FileManagerKeepsOpenSources)";
    for (const HeldKind& kind : heldKinds()) {
        SCOPED_TRACE(kind.name);
        FileManager fm;
        fs::create_directories(fm.dir / "folder");
        fs::create_directories(fm.dir / "other");
        const fs::path file = kind.make(fm.dir / "folder");
        OrvaneTesting::writeText(fm.dir / "other" / file.filename(), "a stranger");
        const auto before = OrvaneTesting::readFile(file);
        auto held = fm.openSource(kind.descriptor(file));
        ASSERT_TRUE(held);
        ASSERT_EQ(fm.open(fm.model().leftPane(), D{D::HostFolder{fm.dir / "other"}}), std::nullopt);
        ASSERT_EQ(fm.open(fm.model().rightPane(), D{D::HostFolder{fm.dir / "folder"}}), std::nullopt);
        showHeldWindow(fm.window.get());
        clickHeldRow(fm.window->leftView(), fm.model().leftPane(), file.filename().string());
        OrvaneTesting::realClick(fm.window->findChild<QPushButton*>("copyRight"));
        // The name is taken: the copy asks first, and only the answer to replace meets the refusal.
        auto* question = waitForWindow<QMessageBox>("replaceQuestion");
        ASSERT_TRUE(question);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(question, OrvaneTesting::hangLimitMsecs()));
        OrvaneTesting::realClick(question->findChild<QPushButton*>("replaceOne"));
        auto* alert = waitForWindow<QMessageBox>("modelError");
        ASSERT_TRUE(alert) << "no refusal";
        const std::string said = (alert->text() + " " + alert->informativeText()).toStdString();
        alert->close();
        EXPECT_NE(said.find("is open in the Amiga File Manager"), std::string::npos) << said;
        EXPECT_EQ(OrvaneTesting::readFile(file), before);
        if (std::string(kind.name) == "ADF") {
            held->session()->sync([](SourceSession& s) {
                auto backend = s.backend(s.partitions().at(0).id);
                backend->makeDirectory("NewOne");
                backend->flush();
            });
            fm.model().closeSource(held);
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.model().openSources().size() == 2; }));
            ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.activity.browserOpenKeys().size() == 2; }));
            bool found = false;
            for (const auto& entry : DiskKit::FFSFileSystem::openADF(file, true)->listEntries(""))
                found |= entry.name == "NewOne";
            EXPECT_TRUE(found) << "the drawer went to the file on disk";
        }
    }
}

// Another program copies a disk over the open ADF in place (the same inode and size, as `cp`
// writes it): the window's New Drawer, typed in as a user does, is refused as a change from
// outside, and the file holds exactly what was copied.
TEST(FileManagerHeldSource, ANewDrawerOnAnAdfCopiedOverInPlaceIsRefused) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "real clicks need an X server (XvfbSmoke.FileManagerKeepsOpenSources)";
    FileManager fm;
    const fs::path adf = iconFloppy(fm.dir / "Workbench.adf");
    OrvaneTesting::makeAdf(fm.dir / "other.adf", "Other", {{"other.txt", {'o'}}});
    ASSERT_EQ(fm.open(fm.model().leftPane(), D{D::Adf{adf}}), std::nullopt);
    showHeldWindow(fm.window.get());
    OrvaneTesting::overwriteInPlaceLater(fm.dir / "other.adf", adf);
    OrvaneTesting::realClick(fm.window->findChild<QPushButton*>("newDrawer"));
    auto* prompt = waitForWindow<QWidget>("newDrawerPrompt");
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt, OrvaneTesting::hangLimitMsecs()));
    OrvaneTesting::realType("Mine");
    OrvaneTesting::realKey("Return");
    const std::string said = heldAlertText();
    EXPECT_NE(said.find("Workbench.adf was changed by another program since it was opened here; nothing was "
                        "written. Reopen it to see it as it is now."),
              std::string::npos)
        << said;
    EXPECT_EQ(OrvaneTesting::readFile(adf), OrvaneTesting::readFile(fm.dir / "other.adf"));
}

TEST(XvfbSmoke, FileManagerKeepsOpenSources) {
    if (OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    for (const char* test : {"FileManagerHeldSource.DeletingTheOpenFileIsRefused",
                             "FileManagerHeldSource.CopyingOverTheOpenFileIsRefused",
                             "FileManagerHeldSource.ANewDrawerOnAnAdfCopiedOverInPlaceIsRefused"})
        OrvaneTesting::expectPassesOnOwnXvfb(test, 600);
}
