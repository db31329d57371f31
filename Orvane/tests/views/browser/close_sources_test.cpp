// Closing a source of the file manager: each kind of source, from each place that closes one, with
// real clicks and keys through an X server of the test's own (XvfbSmoke.FileManagerClosesEverySource
// runs these there). The source leaves every pane, its busy key goes, the window lives on when only
// the source closed, and nothing reads what the close let go of (the sanitizer build would stop).

#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include "Orvane/tests/views/browser/FileManagerTesting.hpp"
#include "Orvane/views/browser/BrowserModeView.hpp"
#include "Orvane/views/browser/DiskBrowserPaneView.hpp"
#include "testing/Fixtures.hpp"
#include "testing/HangLimit.hpp"
#include "testing/qt/RealInput.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace FileManagerTesting;
using D = BrowserSourceDescriptor;

namespace {

constexpr const char* onXOnly =
    "real clicks and keys need an X server (XvfbSmoke.FileManagerClosesEverySource)";

enum class Kind { image, floppy, archive, card, hostFolder };
enum class Way { closeButton, sidebarClose, ctrlW, windowClose, vanishedThenCloseButton };

const char* nameOf(Kind kind) {
    switch (kind) {
    case Kind::image:
        return "image";
    case Kind::floppy:
        return "floppy";
    case Kind::archive:
        return "archive";
    case Kind::card:
        return "card";
    case Kind::hostFolder:
        return "host folder";
    }
    return "";
}

const char* nameOf(Way way) {
    switch (way) {
    case Way::closeButton:
        return "the pane's close button";
    case Way::sidebarClose:
        return "the sidebar's Close";
    case Way::ctrlW:
        return "Ctrl+W";
    case Way::windowClose:
        return "the window's close";
    case Way::vanishedThenCloseButton:
        return "the close button after the source vanished";
    }
    return "";
}

// What stands behind a source of that kind, made in the window's folder.
fs::path makeBacking(Kind kind, FileManager& fm) {
    switch (kind) {
    case Kind::image:
    case Kind::card:
        return OrvaneTesting::scratchCopy("amiga/hdf-rdb-2part.hdf", fm.dir / "system.hdf");
    case Kind::floppy:
        return iconFloppy(fm.dir / "icons.adf");
    case Kind::archive:
        return OrvaneTesting::scratchCopy("lha/lha-lh5-level2.lzh", fm.dir / "tools.lha");
    case Kind::hostFolder:
        fs::create_directories(fm.dir / "host" / "Drawer");
        OrvaneTesting::writeText(fm.dir / "host" / "readme.txt", "hello");
        return fm.dir / "host";
    }
    return {};
}

// Opens the source in `pane` the way the window's source menu does; answers the pane's error.
std::optional<std::string> openIn(FileManager& fm, DiskBrowserPaneModel& pane, Kind kind,
                                  const fs::path& at) {
    switch (kind) {
    case Kind::image:
        return fm.open(pane, D{D::Image{at}});
    case Kind::floppy:
        return fm.open(pane, D{D::Adf{at}});
    case Kind::archive:
        return fm.open(pane, D{D::LhaArchive{at, "host:" + at.string(), at.filename().string(), false}});
    case Kind::hostFolder:
        return fm.open(pane, D{D::HostFolder{at}});
    case Kind::card: {
        fm.devices->node = at;
        Disk disk;
        disk.id = "sdx";
        disk.name = "Card";
        pane.runBusy([&pane, disk](Completion done) { pane.openDevice(disk, true, done); });
        EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !pane.isBusy(); }));
        return pane.errorMessage();
    }
    }
    return "no such kind";
}

void showAndActivate(QWidget* window) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, OrvaneTesting::hangLimitMsecs()));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, OrvaneTesting::hangLimitMsecs()))
        << "the window never became active";
}

QTreeWidgetItem* sidebarSection(QTreeWidget& sidebar, const std::string& name) {
    for (int i = 0; i < sidebar.topLevelItemCount(); ++i)
        if (sidebar.topLevelItem(i)->text(0).toStdString() == name)
            return sidebar.topLevelItem(i);
    return nullptr;
}

// Right-clicks the source's section in the sidebar and clicks "Close" in its menu.
void closeFromTheSidebar(FileManager& fm, const std::string& name) {
    QTreeWidget* sidebar = fm.window->browserModeView()->sidebar();
    QTreeWidgetItem* section = nullptr;
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return (section = sidebarSection(*sidebar, name)) != nullptr; }));
    OrvaneTesting::realClick(sidebar->viewport(), sidebar->visualItemRect(section).center(), 3);
    auto* menu = waitForWindow<QMenu>("sidebarSourceMenu");
    ASSERT_TRUE(menu) << "no menu for " << name;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, OrvaneTesting::hangLimitMsecs()));
    QAction* close = menuAction(*menu, "Close");
    ASSERT_TRUE(close);
    OrvaneTesting::realClick(menu, menu->actionGeometry(close).center());
}

} // namespace

// Every kind of source from every place that closes it. With the source shown in both side panes
// (or in the browser pane, for the sidebar), closing it resets them all and gives back its key.
TEST(FileManagerClose, EveryKindOfSourceFromEveryPlace) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << onXOnly;
    for (const Kind kind : {Kind::image, Kind::floppy, Kind::archive, Kind::card, Kind::hostFolder}) {
        for (const Way way : {Way::closeButton, Way::sidebarClose, Way::ctrlW, Way::windowClose,
                              Way::vanishedThenCloseButton}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " closed with " + nameOf(way));
            const bool sidebar = way == Way::sidebarClose;
            FileManager fm(QString(sidebar ? "browser" : "dualPane"));
            const fs::path backing = makeBacking(kind, fm);
            std::vector<DiskBrowserPaneModel*> panes{&fm.model().leftPane(), &fm.model().rightPane()};
            if (sidebar)
                panes = {&fm.model().browserPane()};
            for (DiskBrowserPaneModel* pane : panes)
                ASSERT_EQ(openIn(fm, *pane, kind, backing), std::nullopt);
            ASSERT_EQ(fm.model().openSources().size(), 1u);
            const std::string name = fm.model().openSources().front()->descriptor().displayName();
            showAndActivate(fm.window.get());

            if (way == Way::vanishedThenCloseButton)
                fs::remove_all(backing);
            if (way == Way::closeButton || way == Way::vanishedThenCloseButton)
                OrvaneTesting::realClick(fm.window->leftView()->findChild<QToolButton*>("closeSourceButton"));
            else if (sidebar)
                closeFromTheSidebar(fm, name);
            else if (way == Way::ctrlW)
                OrvaneTesting::realKey("ctrl+w");
            else
                OrvaneTesting::askWindowToClose(fm.window.get());

            EXPECT_TRUE(OrvaneTesting::spinUntil(
                [&] { return fm.model().openSources().empty() && fm.activity.browserOpenKeys().empty(); }));
            for (DiskBrowserPaneModel* pane : panes)
                EXPECT_TRUE(pane->levels().empty());
            const bool windowGoes = way == Way::ctrlW || way == Way::windowClose;
            EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return fm.window->isVisible() != windowGoes; }));
            if (kind == Kind::card)
                EXPECT_TRUE(OrvaneTesting::spinUntil([&] {
                    const auto calls = fm.devices->recorded();
                    return !calls.empty() && calls.back() == "mount sdx";
                })) << "the card goes back to the system";
        }
    }
}

// Closing one pane's source leaves the other pane as it was.
TEST(FileManagerClose, TheOtherPaneKeepsItsSource) {
    if (!OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << onXOnly;
    FileManager fm;
    const fs::path image = makeBacking(Kind::image, fm);
    const fs::path host = makeBacking(Kind::hostFolder, fm);
    ASSERT_EQ(openIn(fm, fm.model().leftPane(), Kind::image, image), std::nullopt);
    ASSERT_EQ(openIn(fm, fm.model().rightPane(), Kind::hostFolder, host), std::nullopt);
    showAndActivate(fm.window.get());
    OrvaneTesting::realClick(fm.window->leftView()->findChild<QToolButton*>("closeSourceButton"));
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return fm.model().openSources().size() == 1; }));
    EXPECT_TRUE(fm.model().leftPane().levels().empty());
    EXPECT_EQ(fm.model().rightPane().currentDescriptor(), (D{D::HostFolder{host}}));
    EXPECT_EQ(BrowserTestSupport::namesOf(fm.model().rightPane().entries()),
              (std::vector<std::string>{"Drawer", "readme.txt"}));
    AppCoreTestSupport::deliverPostedEvents();
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*fm.window, "file-manager-after-closing-a-pane"));
}

TEST(XvfbSmoke, FileManagerClosesEverySource) {
    if (OrvaneTesting::XInput::onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    for (const char* test :
         {"FileManagerClose.EveryKindOfSourceFromEveryPlace", "FileManagerClose.TheOtherPaneKeepsItsSource"})
        OrvaneTesting::expectPassesOnOwnXvfb(test, 600);
}

// A source whose opening was still under way when the window closed is closed as well, instead of
// holding its image busy for the rest of the program.
TEST(FileManagerClose, ASourceStillOpeningWhenTheWindowCloses) {
    FileManager fm;
    const fs::path image = makeBacking(Kind::image, fm);
    fm.window->show();
    DiskBrowserPaneModel& pane = fm.model().leftPane();
    pane.runBusy([&pane, image](Completion done) { pane.open(D{D::Image{image}}, nullptr, false, done); });
    fm.window->close();
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return !pane.isBusy(); }));
    EXPECT_TRUE(OrvaneTesting::spinUntil([&] { return fm.activity.browserOpenKeys().empty(); }))
        << "the image stays busy";
    EXPECT_TRUE(fm.model().openSources().empty());
}
