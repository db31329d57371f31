// The main window with real clicks through an X server of the test's own (XvfbSmoke.MainWindowRealInput
// runs these there): the screen-mode switch gives each mode its own partition layout, and Previous
// Logs says where the folder is when nothing on this computer can show it.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/desktop/FileManagerReveal.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/buildscreen/PartitionBarView.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/main/FolderNotShownNotice.hpp"
#include "Orvane/views/main/LogSection.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/RealInput.hpp"
#include "testing/qt/Screenshot.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using MainWindowTesting::Harness;
namespace fs = std::filesystem;

namespace {

// That the variable is set is enough; its value is not looked at. It splits the file in two: the
// tests with real clicks skip without it, and XvfbSmoke.MainWindowRealInput skips with it, so that
// the inner run does not start another one.
bool realInputOnXServer() {
    return std::getenv("ORVANE_VIEWS_PLATFORM") != nullptr;
}

// The partition bar scrolled into view, for the screenshot.
void showPartitionBar(const MainWindow& window) {
    // The pane of this name belongs to the side by side layout. If it or the bar is missing,
    // nothing is scrolled and the picture shows the window as it is.
    auto* pane = window.findChild<QScrollArea*>("configurationPane");
    auto* bar = window.findChild<QWidget*>("partitionBar");
    if (pane && bar)
        pane->ensureWidgetVisible(bar);
    Harness::settle();
}

// The file systems the partition bar names, segment by segment.
std::string partitionBarFileSystems(const MainWindow& window) {
    // Each name is followed by "; ", so two segments called A and B give "A; B; ". Hidden segments
    // are passed over, since findChildren() returns them as well.
    std::string names;
    for (const auto* segment : window.findChildren<PartitionSegmentView*>())
        if (segment->isVisible() && segment->objectName().startsWith("segment.") &&
            segment->objectName() != "segment.over" && segment->objectName() != "segment.exchange")
            names += segment->accessibleName().toStdString() + "; ";
    return names;
}

} // namespace

// Compares the bootable partitions from before and after a visit to the blank image mode. PFS3 in
// the bar tells the layouts apart: it has to be there in the blank mode and gone again afterwards.
TEST(MainWindowViewModes, TheBootableLayoutComesBackAfterTheBlankImageMode) {
    if (!realInputOnXServer())
        GTEST_SKIP() << "real clicks need an X server (XvfbSmoke.MainWindowRealInput)";
    Harness h;
    BuildScreenSettings::setUIMode(*h.user.defaults, UIMode::advanced);
    h.user.defaults->setBool(BuildScreenSettings::showBlankImageModeKey, true);
    MainWindow& window = h.show();
    h.vm().setTargetPlatform(BuildKit::TargetPlatform::emulator);
    Harness::settle();
    // This is a copy, so the mode switches below cannot change what the result is compared with.
    const auto bootable = h.vm().sectionPartitions().amigaPartitions;
    SegmentedControl* modes = h.content().topBar()->screenMode();
    ASSERT_EQ(modes->titles().size(), 3) << modes->titles().join("|").toStdString();
    // The segment is looked up by its title. A missing title gives -1, and the next check stops
    // before that is used as an index.
    const int blank = int(modes->titles().indexOf("Build blank image"));
    ASSERT_GE(blank, 0) << modes->titles().join("|").toStdString();

    // A real click comes back through the X server and the event loop, so the mode is waited for
    // and not read at once.
    OrvaneTesting::realClick(modes->segment(blank));
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return h.vm().buildMode() == BuildKit::BuildMode::buildBlank; }));
    Harness::settle();
    EXPECT_NE(partitionBarFileSystems(window).find("PFS3"), std::string::npos)
        << partitionBarFileSystems(window);
    showPartitionBar(window);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(window, "mode-blank-layout"));

    OrvaneTesting::realClick(modes->segment(0));
    ASSERT_TRUE(
        OrvaneTesting::spinUntil([&] { return h.vm().buildMode() == BuildKit::BuildMode::buildBootable; }));
    Harness::settle();
    EXPECT_EQ(h.vm().sectionPartitions().amigaPartitions, bootable);
    EXPECT_EQ(partitionBarFileSystems(window).find("PFS3"), std::string::npos)
        << partitionBarFileSystems(window);
    showPartitionBar(window);
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(window, "mode-bootable-layout-again"));
}

// Both ways of showing the folder are made to fail, the D-Bus one and xdg-open, so that the notice
// naming the folder is what remains.
TEST(MainWindowViewLogs, PreviousLogsSaysWhereTheFolderIsWhenNothingCanShowIt) {
    if (!realInputOnXServer())
        GTEST_SKIP() << "real clicks need an X server (XvfbSmoke.MainWindowRealInput)";
    OrvaneTesting::TempDir bin;
    // With PATH reduced to this folder, this is the xdg-open that gets found. It still runs there:
    // the shell is named by its full path and echo is built into it.
    OrvaneTesting::writeText(bin / "xdg-open",
                             "#!/bin/sh\necho \"xdg-open: no method available\" >&2\nexit 3\n");
    // A newly written text file is not executable, and the script could not be started without
    // this.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    OrvaneTesting::ScopedEnvironment path("PATH", bin.path().string());
    Harness h;
    // No bus listens at this path, so no file manager answers. The connection has a name of its
    // own, by which it is closed at the end.
    auto reveal = std::make_shared<FileManagerReveal>(
        QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "no-file-manager"));
    reveal->setUnavailableHandler(sayFolderCannotBeShown);
    // Set before show(), so that the window is built with this service.
    h.revealService = reveal;
    h.show();
    ASSERT_TRUE(h.vm().log().directory());
    const fs::path folder = *h.vm().log().directory();

    OrvaneTesting::realClick(h.content().logSection()->previousLogsButton());
    QMessageBox* box = nullptr;
    // The search is repeated inside the wait, because the box comes up some time after the click.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "folderNotShown" && widget->isVisible())
                box = qobject_cast<QMessageBox*>(widget);
        return box != nullptr;
    })) << "the click went unanswered";
    EXPECT_NE(box->text().toStdString().find("The folder is " + folder.string()), std::string::npos)
        << box->text().toStdString();
    EXPECT_TRUE(OrvaneTesting::saveScreenshot(*box, "previous-logs-not-shown"));
    box->accept();
    // The harness and the test both hold the service. Both let go of it before the connection it
    // was made with is closed.
    h.revealService.reset();
    reveal.reset();
    QDBusConnection::disconnectFromBus("no-file-manager");
}

TEST(XvfbSmoke, MainWindowRealInput) {
    if (realInputOnXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    // These names are plain strings and have to follow the tests when one is renamed or added, or
    // it will not be run on the X server.
    for (const char* test : {"MainWindowViewModes.TheBootableLayoutComesBackAfterTheBlankImageMode",
                             "MainWindowViewLogs.PreviousLogsSaysWhereTheFolderIsWhenNothingCanShowIt"})
        OrvaneTesting::expectPassesOnOwnXvfb(test, 300);
}
