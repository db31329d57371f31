// The main window's frame: the top bar, the option groups, the build actions, the flash cards, the
// log pane beside or under the options, and the menus.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "Orvane/core/buildscreen/BuildScreenContext.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/buildscreen/SegmentedControl.hpp"
#include "Orvane/views/main/BuildActionsSection.hpp"
#include "Orvane/views/main/BuildProgressOverlay.hpp"
#include "Orvane/views/main/FlashSections.hpp"
#include "Orvane/views/main/LinkNotOpenedNotice.hpp"
#include "Orvane/views/main/LogSection.hpp"
#include "Orvane/views/main/TopBar.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "testing/HangLimit.hpp"
#include "testing/qt/Screenshot.hpp"

using namespace Orvane;
using namespace BuildKit;
using MainWindowTesting::Harness;
using MainWindowTesting::shown;
using OrvaneTesting::saveScreenshot;

// Nothing is clicked or set here, so these are the defaults of a fresh window at 1280 by 800.
// Later tests change one thing at a time from this state: the emulator target hides useBuiltImage,
// the advanced mode shows saveProfile, and a width of 1100 moves the log pane.
TEST(MainWindowView, SimplePiStormFrame) {
    Harness h;
    MainWindow& window = h.show(1280, 800);
    EXPECT_EQ(window.windowTitle(), "Orvane");
    ContentView& content = h.content();
    EXPECT_TRUE(content.isSideBySide());
    EXPECT_EQ(content.groupTitles(), (QStringList{"Input", "Configuration", "Software", "Image & Build"}));
    auto* build = h.find<QPushButton>("build");
    ASSERT_TRUE(build);
    EXPECT_EQ(build->text(), "Build Image");
    EXPECT_FALSE(build->isEnabled()) << "no Kickstart ROM or install media yet";
    EXPECT_TRUE(shown(h.find<QPushButton>("useBuiltImage")));
    EXPECT_FALSE(shown(h.find<QPushButton>("saveProfile"))) << "profiles are an advanced-mode action";
    EXPECT_FALSE(shown(h.find<QLabel>("buildStatus"))) << "no build has ended to say how";
    EXPECT_TRUE(shown(content.logSection()));
    EXPECT_EQ(content.logSection()->width(), 520 - 0) << "the log pane keeps its width in a wide window";
    EXPECT_FALSE(shown(content.progressOverlay())) << "no build runs";
    TopBar* top = content.topBar();
    EXPECT_EQ(top->screenMode()->titles(), (QStringList{"Build bootable image", "Flash existing image"}));
    // Segment 0 is simple and segment 1 advanced. The tests below index segment(mode) by these
    // numbers, so swapping the segments would turn their meaning round.
    EXPECT_EQ(top->interfaceMode()->selected(), 0);
    EXPECT_TRUE(top->guidedBuildButton()->isEnabled()) << "the guided build opens from the bootable mode";
    EXPECT_FALSE(top->guidedBuildButton()->toolTip().isEmpty());
    EXPECT_FALSE(shown(top->updateBanner()));
    EXPECT_FALSE(shown(top->helperBanner()));
    EXPECT_TRUE(saveScreenshot(window, "main-frame-simple"));
}

// The unsuitable screen mode is set while the groups are off screen, then the bootable mode brings
// them back. Checking before and after the switch ties the correction to the group's appearance.
TEST(MainWindowView, TheInputGroupComingOnScreenFitsTheScreenModeToTheHardware) {
    Harness h;
    h.show();
    h.vm().setBuildMode(BuildMode::flashExisting);
    Harness::settle();
    // A classic Amiga without a graphics card cannot show the RTG mode chosen for the PiStorm.
    BuildConfiguration c = h.vm().configuration();
    // The configuration is copied, changed and handed back whole, so the fields not named here
    // keep their values.
    c.hardware.targetPlatform = TargetPlatform::classic;
    c.hardware.classicRTGCard = ClassicRTGCard::none;
    c.screen.selectedScreenModeID = "1280x720";
    h.vm().setConfiguration(c);
    Harness::settle();
    // This check has to come before the switch back. If setConfiguration() had already replaced
    // the mode, the checks below would pass without the input group having done anything.
    EXPECT_EQ(h.vm().sectionScreen().selectedScreenModeID, "1280x720") << "no groups in the flash mode";
    h.vm().setBuildMode(BuildMode::buildBootable);
    Harness::settle();
    // Which screen mode takes the place of 1280x720 is left open; the colour depth of 4 is fixed.
    EXPECT_NE(h.vm().sectionScreen().selectedScreenModeID, "1280x720");
    EXPECT_EQ(h.vm().sectionScreen().wbColorDepth, 4);
}

// A width of 1100 is stacked while 1280 and 1400 are side by side, so the change lies somewhere
// between 1100 and 1280. The test goes narrow first and wide afterwards, to see that the stacked
// layout leaves the pane's stored width alone.
TEST(MainWindowView, NarrowWindowStacksTheLogUnderTheOptions) {
    Harness h;
    MainWindow& window = h.show(1100, 800);
    ContentView& content = h.content();
    EXPECT_FALSE(content.isSideBySide());
    EXPECT_FALSE(shown(content.dragHandle()));
    // Stacked, it is the log's height that has a floor; its width is not checked until the window
    // is wide again.
    EXPECT_GE(content.logSection()->height(), 260);
    // Positions are relative to a widget's own parent, so both are mapped into the content view
    // before they are compared. The larger y is the lower one.
    EXPECT_GT(content.logSection()->mapTo(&content, QPoint(0, 0)).y(),
              content.configurationContent()->mapTo(&content, QPoint(0, 0)).y());
    EXPECT_TRUE(saveScreenshot(window, "main-stacked"));

    // Wide again: side by side, with the log pane as wide as the user left it.
    window.resize(1400, 800);
    // The new size reaches the layout through the event loop, so the checks wait for it to settle.
    Harness::settle();
    EXPECT_TRUE(content.isSideBySide());
    EXPECT_TRUE(shown(content.dragHandle()));
    // 520 is also the width a fresh wide window gives the pane. The stacked layout must not store
    // its own, different width over it.
    EXPECT_EQ(content.logSection()->width(), 520);
}

// Switching between Simple and Advanced shows the other screen from its top, not at the offset the
// last one was scrolled to; side by side and stacked alike.
TEST(MainWindowView, TheOtherInterfaceModeOpensAtItsTop) {
    // 1280 gives the side by side layout and 1100 the stacked one, and each scrolls in an area of
    // its own. The height of 560 is kept low so that the content overflows.
    for (const int width : {1280, 1100}) {
        Harness h;
        h.show(width, 560);
        // Which scroll area to look for depends on the layout, which is known once the window has
        // been shown at its width.
        QScrollArea* pane =
            h.find<QScrollArea>(h.content().isSideBySide() ? "configurationPane" : "stackedPane");
        ASSERT_TRUE(pane);
        QScrollBar* bar = pane->verticalScrollBar();
        SegmentedControl* modes = h.content().topBar()->interfaceMode();
        // The window starts in simple mode, so the clicks go to advanced first and then back.
        // Starting with 0 would click the segment already selected and switch nothing.
        for (const int mode : {1, 0}) {
            // The groups are opened in each pass, because the switch in the pass before can have
            // brought other sections on screen.
            for (auto* group : h.window->findChildren<DisclosureGroup*>())
                group->setExpanded(true); // a screen long enough to scroll
            Harness::settle();
            // With nothing to scroll the value would be 0 anyway, and the last check of the pass
            // would prove nothing.
            ASSERT_GT(bar->maximum(), 0) << "the screen scrolls in a window " << width << " wide";
            // Going to the very bottom first makes the 0 expected below a real reset.
            bar->setValue(bar->maximum());
            modes->segment(mode)->click();
            Harness::settle();
            EXPECT_EQ(h.vm().isSimpleMode(), mode == 0);
            EXPECT_EQ(bar->value(), 0) << width << (mode ? " advanced" : " simple");
        }
    }
}

// Tab goes from the top bar through the configuration, then into the log pane, whichever
// sections the mode made; Shift+Tab from the log pane goes back into the configuration.
TEST(MainWindowView, TabReachesTheConfigurationBeforeTheLogPane) {
    // The walk presses Tab from the top bar until the log pane has the focus and writes down the
    // areas it crosses. It is done for the simple and the advanced mode, whose sections differ.
    Harness h;
    Orvane::MainWindow& window = h.show();
    // QApplication::focusWidget() is null while no window of the application is active, and the
    // keys below are sent to that widget.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, OrvaneTesting::hangLimitMsecs()));
    QWidget* configuration = h.content().configurationContent();
    QWidget* log = h.content().logSection();
    SegmentedControl* modes = h.content().topBar()->interfaceMode();
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode ? "advanced" : "simple");
        modes->segment(mode)->click();
        Harness::settle();
        // The focus is put on the same segment in both modes, whichever one was just clicked, so
        // the recorded path begins in the bars.
        modes->segment(0)->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), modes->segment(0));
        std::vector<std::string> path; // where each Tab went: b(ars), c(onfiguration), l(og)
        // The walk ends on reaching the log pane. The limit of 400 keeps a Tab chain that goes
        // round without getting there from looping forever; the comparison of the path then fails.
        // path.empty() is tested first because back() on an empty vector is undefined.
        for (int i = 0; i < 400 && (path.empty() || path.back() != "l"); ++i) {
            // The focus widget is asked for again on each round, since the Tab before has moved
            // it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            // Whatever lies in neither pane counts as the bars. isAncestorOf() is false for the
            // widget itself, so focus on a pane's own container would also be counted as "b".
            const std::string where = configuration->isAncestorOf(focus) ? "c"
                                      : log->isAncestorOf(focus)         ? "l"
                                                                         : "b";
            // Steps within one area are folded together: b, b, c, c, c, l is recorded as b, c, l.
            // A jump back to the bars halfway would give b, c, b, l and fail.
            if (path.empty() || path.back() != where)
                path.push_back(where);
        }
        EXPECT_EQ(path, (std::vector<std::string>{"b", "c", "l"}));
        // The walk stopped at the first widget of the log pane it met, so a single step back has
        // to land in the configuration.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_TRUE(configuration->isAncestorOf(QApplication::focusWidget()));
    }
}

// The mouse events are sent straight to the handle, first a press in its middle and then moves to
// the left. The log pane lies to the right of the handle, so moving left widens it.
TEST(MainWindowView, DraggingTheHandleResizesTheLogPane) {
    Harness h;
    h.show(1200, 800);
    ContentView& content = h.content();
    QWidget* handle = content.dragHandle();
    const QPoint start = handle->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, start, handle->mapToGlobal(start), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    const QPoint left = start - QPoint(50, 0);
    // A move reports no button as its cause and the left one as held down, the way Qt describes a
    // drag. The global position goes along with the local one.
    QMouseEvent move(QEvent::MouseMove, left, handle->mapToGlobal(left), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // sendEvent() returns after the handler has run, so the model has the new width at once: 520 +
    // 50 = 570. The widget follows after the layout has settled.
    EXPECT_EQ(h.window->model().logPaneWidth(), 570);
    Harness::settle();
    EXPECT_EQ(content.logSection()->width(), 570);
    // A pull of 2000 is more than the whole window, so the width reached is set by the limit and
    // not by the mouse.
    const QPoint far = start - QPoint(2000, 0);
    QMouseEvent farMove(QEvent::MouseMove, far, handle->mapToGlobal(far), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(handle, &farMove);
    // 1200 - 604 = 596 is the widest the pane gets here. The 604 left over hold the 560 of the
    // options and what else stands beside the pane.
    EXPECT_EQ(h.window->model().logPaneWidth(), 1200 - 604)
        << "stops where the options keep their 560 points";
}

// Covers the actions that differ from the simple frame: another build caption, no useBuiltImage,
// and the two profile buttons, which are then used with scripted dialogs.
TEST(MainWindowView, AdvancedEmulatorActions) {
    Harness h;
    // The mode is stored before show(), so the window opens in advanced mode from the setting,
    // without a click on the switch.
    h.user.defaults->setString("uiMode", "advanced");
    h.show(1280, 800);
    BuildConfiguration c = h.vm().configuration();
    c.hardware.targetPlatform = TargetPlatform::emulator;
    h.vm().setConfiguration(c);
    Harness::settle();
    EXPECT_EQ(h.find<QPushButton>("build")->text(), "Build HDF");
    EXPECT_FALSE(shown(h.find<QPushButton>("useBuiltImage")));
    EXPECT_TRUE(shown(h.find<QPushButton>("saveProfile")));
    EXPECT_TRUE(shown(h.find<QPushButton>("loadProfile")));
    EXPECT_TRUE(h.find<QPushButton>("loadProfile")->isEnabled());
    EXPECT_EQ(h.content().topBar()->interfaceMode()->selected(), 1);
    EXPECT_FALSE(h.vm().isSimpleMode());
    EXPECT_TRUE(saveScreenshot(*h.window, "actions-advanced-emulator"));

    // Save Profile proposes "Orvane.json" and writes the chosen file.
    h.find<QPushButton>("saveProfile")->click();
    // The click records a request instead of opening a real panel, and the test answers it below.
    // A set save member tells a save panel from an open panel.
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    ASSERT_TRUE(h.dialogs->shown.front().save);
    EXPECT_EQ(h.dialogs->shown.front().save->proposedName, "Orvane.json");
    h.dialogs->answer(h.user.dir / "mine.json");
    // The log names the file without its folder, while the file itself is looked for under the
    // full path.
    EXPECT_TRUE(h.logged("Profile saved: mine.json"));
    EXPECT_TRUE(std::filesystem::exists(h.user.dir / "mine.json"));

    // A cancelled panel changes nothing.
    h.find<QPushButton>("loadProfile")->click();
    // An answer without a path stands for a cancelled panel.
    h.dialogs->answer(std::nullopt);
    Harness::settle();
    // The emulator target was set by hand above, so finding it still there means the cancelled
    // load has not reset the configuration.
    EXPECT_EQ(h.vm().sectionHardware().targetPlatform, TargetPlatform::emulator);
}

// Two parts of the top bar in one window: the switch gaining a segment while the window is open,
// then the clearing of paths, once cancelled and once confirmed.
TEST(MainWindowView, ModeControlAndClearingPaths) {
    Harness h;
    h.show();
    TopBar* top = h.content().topBar();
    // The setting changes after the window is shown, so the switch has to follow it live. The new
    // segment comes between the two others: index 1 becomes the blank image and flashing moves to
    // 2.
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    Harness::settle();
    EXPECT_EQ(top->screenMode()->titles(),
              (QStringList{"Build bootable image", "Build blank image", "Flash existing image"}));
    top->screenMode()->segment(1)->click();
    // The model changes within the click, so its mode can be read straight away; the groups are
    // checked after settling.
    EXPECT_EQ(h.vm().buildMode(), BuildMode::buildBlank);
    Harness::settle();
    // Compared with the bootable mode, Software is gone and the three other groups keep their
    // order.
    EXPECT_EQ(h.content().groupTitles(), (QStringList{"Input", "Configuration", "Image & Build"}));
    EXPECT_TRUE(shown(h.find<QLabel>("blankImageNote")));
    EXPECT_EQ(h.find<QPushButton>("build")->text(), "Build Blank Image");

    // The clear button asks first; Cancel leaves every path.
    BuildConfiguration c = h.vm().configuration();
    // The test does not create kick.rom. A remembered path is enough, since what is checked is
    // whether the path is kept or dropped.
    c.media.kickstartURL = h.user.dir / "kick.rom";
    h.vm().setConfiguration(c);
    top->clearPathsButton()->click();
    ASSERT_TRUE(top->clearPathsConfirmation());
    // rfind() with position 0 can match at the very start alone, so the result is 0 when the text
    // begins this way and npos otherwise.
    EXPECT_EQ(top->clearPathsConfirmation()->text().toStdString().rfind("This will remove all remembered", 0),
              0u);
    top->clearPathsConfirmation()->findChild<QPushButton*>("cancelClear")->click();
    Harness::settle();
    EXPECT_TRUE(h.vm().sectionMedia().kickstartURL);
    top->clearPathsButton()->click();
    // The confirmation is fetched anew from the top bar for the second question; the box answered
    // with Cancel may be gone by now.
    top->clearPathsConfirmation()->findChild<QPushButton*>("confirmClear")->click();
    Harness::settle();
    EXPECT_FALSE(h.vm().sectionMedia().kickstartURL);
}

// Goes through one flash session in order: list the disks, choose a card and an image, reach the
// state where writing is allowed, widen the list, and lose the chosen disk. Later steps build on
// the choices made earlier.
TEST(MainWindowView, FlashCards) {
    Harness h;
    Disk usb{"sdz", "SanDisk Ultra", 32'000'000'000, true, "Ultra", "USB", true, true, false};
    Disk internal{"nvme0n1", "Samsung SSD", 512'000'000'000, false, "970", "NVMe", false, false, true};
    // The disks are in place before the window is shown, so the first listing already finds both.
    h.disks->setDisks({usb, internal});
    h.show();
    h.vm().setBuildMode(BuildMode::flashExisting);
    // The flash cards are built after the mode changes, so the picker has to be waited for before
    // it can be used.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return h.find<QComboBox>("diskPicker") != nullptr; }));
    Harness::settle();
    EXPECT_TRUE(h.content().groupTitles().isEmpty())
        << "the flash mode shows its cards instead of the groups";
    auto* picker = h.find<QComboBox>("diskPicker");
    // Two entries are the "— Select —" line and the USB stick. The list arrives later than the
    // picker itself, hence a second wait.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return picker->count() == 2; }))
        << "internal disks are filtered";
    EXPECT_EQ(picker->itemText(0), "— Select —");
    // The line of details has a role of its own beside the item text. Sizes are decimal:
    // 32'000'000'000 bytes read as 32 GB.
    EXPECT_EQ(picker->itemData(1, Qt::UserRole + 1).toString(), "USB · External · 32 GB");
    auto* write = h.find<QPushButton>("writeToCard");
    EXPECT_FALSE(write->isEnabled()) << "no image and no card chosen";
    EXPECT_FALSE(h.find<QPushButton>("cancelWrite")->isEnabled()) << "nothing runs";
    EXPECT_TRUE(h.find<QCheckBox>("onlyExternal")->isChecked());
    EXPECT_FALSE(h.content().topBar()->guidedBuildButton()->isEnabled()) << "not from the flash mode";

    // Index 0 is "— Select —", so 1 is the USB stick; the model keeps its ID and not its place in
    // the list.
    picker->setCurrentIndex(1);
    EXPECT_EQ(h.vm().selectedDiskID(), "sdz");
    // Choosing an image goes through the open panel and shows its path.
    h.find<QPushButton>("chooseImage")->click();
    ASSERT_EQ(h.dialogs->shown.size(), 1u);
    // The file is written before the panel is answered, so that it exists when the choice is taken
    // in.
    OrvaneTesting::writeText(h.user.dir / "card.img", "an image");
    h.dialogs->answer(h.user.dir / "card.img");
    EXPECT_TRUE(h.logged("Selected image: " + (h.user.dir / "card.img").string()));
    Harness::settle();
    EXPECT_EQ(h.vm().imageURL(), h.user.dir / "card.img");
    EXPECT_TRUE(h.vm().canWriteSelectedImage());
    EXPECT_TRUE(write->isEnabled()) << "an image and a card: it can be written";
    // What the inspector found stands in a card rounded like the others: a corner shows what is
    // under the cards, the middle of the top edge the card's tint.
    auto* inspector = h.find<QFrame>("imageInspectorView");
    // The inspector's card appears some time after the choice, once there is something to show.
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return shown(inspector); }));
    Harness::settle();
    for (QWidget* card :
         {static_cast<QWidget*>(h.find<QFrame>("sectionCard")), static_cast<QWidget*>(inspector)}) {
        // The parent is grabbed over the card's rectangle, so the picture includes what lies
        // behind the card. Pixel (1, 1) falls in the cut-off corner and the other one on the top
        // edge; with square corners both would have the same colour.
        const QImage seen = card->parentWidget()->grab(card->geometry()).toImage();
        EXPECT_NE(seen.pixel(1, 1), seen.pixel(seen.width() / 2, 1)) << card->objectName().toStdString();
    }
    EXPECT_TRUE(saveScreenshot(*h.window, "main-flash"));
    // Listing internal disks too re-reads the list once.
    const int before = h.disks->calls();
    h.find<QCheckBox>("onlyExternal")->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return picker->count() == 3; }));
    EXPECT_EQ(h.disks->calls(), before + 1);
    // The selected disk disappears: back to "— Select —".
    h.disks->setDisks({internal});
    // Changing the fake disks does not touch the picker; the button makes the window read them.
    // With the filter off the internal disk stays listed, so the count drops from 3 to 2.
    h.find<QPushButton>("refreshDisks")->click();
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return picker->count() == 2; }));
    EXPECT_EQ(picker->currentIndex(), 0);
    // The model has to drop the ID together with the picker, or a write could still be aimed at a
    // disk that is gone.
    EXPECT_FALSE(h.vm().selectedDiskID());
    h.vm().setBuildMode(BuildMode::buildBootable);
    Harness::settle();
    EXPECT_FALSE(h.content().groupTitles().isEmpty());
}

// The window buttons follow what can be opened, the banners follow the model. Both are checked
// wide first, then in a narrow window.
TEST(MainWindowView, TopBarBannersAndWindowButtons) {
    Harness h;
    // Names the window IDs the harness can open. The file manager is left out on purpose, to get
    // one enabled and one disabled button.
    h.openable = {"manage-software"};
    h.show();
    TopBar* top = h.content().topBar();
    QToolButton* files = top->windowButton("amiga-disk-browser");
    QToolButton* software = top->windowButton("manage-software");
    ASSERT_TRUE(files && software);
    EXPECT_FALSE(files->isEnabled()) << "no file manager window in this version";
    EXPECT_TRUE(files->toolTip().contains("Not available"));
    // The reason is added to the usual help and does not replace it, so the tool tip still begins
    // with what the button is for.
    EXPECT_TRUE(files->toolTip().startsWith("Open the Amiga File Manager"));
    EXPECT_TRUE(software->isEnabled());
    software->click();
    EXPECT_EQ(h.opened, std::vector<std::string>{"manage-software"});

    UpdateStatus update;
    update.kind = UpdateStatus::Kind::updateAvailable;
    update.latestVersion = "1.2.0";
    update.detailsURL = "https://example.org/orvane/1.2.0";
    h.vm().setUpdateStatus(update);
    h.vm().setHelperNeedsFullDiskAccess(true);
    Harness::settle();
    EXPECT_TRUE(shown(top->updateBanner()));
    // The status holds the bare number 1.2.0; the "v" is put in front by the banner.
    EXPECT_EQ(top->findChild<QLabel*>("updateText")->text(), "Update available: v1.2.0");
    EXPECT_TRUE(shown(top->helperBanner()));
    EXPECT_TRUE(top->findChild<QLabel*>("helperDetail")->text().contains("orvane-disk"));
    EXPECT_TRUE(saveScreenshot(*top, "topbar-banners"));

    // A narrow window shows the window buttons as symbols with the same help.
    h.window->resize(760, 800);
    Harness::settle();
    EXPECT_FALSE(top->windowButtonsShowTitles());
    // This is the pointer fetched before the resize, so the bar has to keep its buttons and change
    // how they look, not build new ones.
    EXPECT_TRUE(files->toolTip().startsWith("Open the Amiga File Manager"));

    top->findChild<QToolButton*>("helperDismiss")->click();
    Harness::settle();
    // Dismissing clears the flag in the model, and the banner goes with it.
    EXPECT_FALSE(h.vm().helperNeedsFullDiskAccess());
    EXPECT_FALSE(shown(top->helperBanner()));
}

// Just the file manager can be opened here, so the five other window items have to be present but
// disabled.
TEST(MainWindowView, MenusOfferOnlyWhatThisVersionCanOpen) {
    Harness h;
    h.openable = {"amiga-disk-browser"};
    h.show();
    for (const char* title :
         {"Settings…", "Check for Updates…", "Save Card as Image…", "Manage Amiga Software…", "Varnel…"}) {
        QAction* action = h.window->menuAction(title);
        ASSERT_TRUE(action) << title;
        EXPECT_FALSE(action->isEnabled()) << title;
        // QAction gives its own text as tool tip when none was set, so a different one means that
        // a reason was supplied.
        EXPECT_NE(action->toolTip(), action->text()) << "a disabled item says why: " << title;
    }
    QAction* files = h.window->menuAction("Amiga File Manager…");
    ASSERT_TRUE(files);
    EXPECT_TRUE(files->isEnabled());
    EXPECT_EQ(files->shortcut(), QKeySequence("Ctrl+Shift+M"));
    files->trigger();
    // Triggering the item asks for the same window ID the top bar's button uses.
    EXPECT_EQ(h.opened, std::vector<std::string>{"amiga-disk-browser"});
    QAction* quit = h.window->menuAction("Quit");
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
}

// The application menu opens with what this is (version, licence), then
// "Check for Updates…" after it, then the settings.
TEST(MainWindowView, TheApplicationMenuSaysWhatThisIs) {
    Harness h;
    h.show();
    QAction* about = h.window->menuAction("About Orvane");
    ASSERT_TRUE(about);
    // The application menu is the first one in the menu bar. Its actions come in display order, so
    // the comparison below fixes the order too.
    const QList<QAction*> items = h.window->menuBar()->actions().front()->menu()->actions();
    QStringList titles;
    // Separators have no title worth comparing, so moving one does not break the test.
    for (QAction* item : items)
        if (!item->isSeparator())
            titles << item->text();
    EXPECT_EQ(titles, (QStringList{"About Orvane", "Check for Updates…", "Settings…", "Quit"}));
    // trigger() has to return with the box still open. A box run by exec() would hold the test
    // here until somebody closed it.
    about->trigger();
    Harness::settle();
    auto* box = h.window->findChild<QMessageBox*>("aboutOrvane");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QString::fromStdString("Orvane " + BuildKit::appVersion()));
    EXPECT_TRUE(box->informativeText().contains("All rights reserved"))
        << box->informativeText().toStdString();
    // No web address: the project has none of its own yet.
    EXPECT_FALSE(box->informativeText().contains("http")) << box->informativeText().toStdString();
    EXPECT_TRUE(saveScreenshot(*box, "about-orvane"));
    box->accept();
}

// A link that opened nothing says why over the window, its text selectable.
TEST(MainWindowView, ALinkThatOpenedNothingSaysWhyOverTheWindow) {
    // The notice is given its text and no window, so the test finds it among the application's
    // top-level widgets.
    Harness h;
    h.show();
    h.window->activateWindow();
    const std::string told =
        "The link asks to open /home/user/Downloads/Game.lha, which does not exist on this computer: nothing "
        "was opened.";
    sayLinkNotOpened(told);
    Harness::settle();
    QMessageBox* box = nullptr;
    // A box that has been closed can still be in this list, so visibility is checked as well as
    // the name.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "linkNotOpened" && widget->isVisible())
            box = qobject_cast<QMessageBox*>(widget);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text().toStdString(), told);
    EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(saveScreenshot(*box, "link-not-opened"));
    box->accept();
}

// The one-time hint for new users: shown until dismissed or used, hidden while a build or card
// write runs and in the flash mode.
TEST(MainWindowView, GuidedBuildHint) {
    Harness h;
    h.show();
    TopBar* top = h.content().topBar();
    EXPECT_TRUE(shown(top->guidedBuildHint()));
    EXPECT_EQ(top->findChild<QLabel*>("guidedBuildHintText")->text(),
              "New here? <b>Guided Build</b> walks you through making a disk image step by step.");
    EXPECT_TRUE(saveScreenshot(*top, "topbar-guided-hint"));

    // The two reasons for hiding are tried one after the other, with the mode set back before the
    // run starts, so that each is seen alone. The hint returning afterwards shows that neither
    // counts as a dismissal.
    h.vm().setBuildMode(BuildMode::flashExisting);
    Harness::settle();
    EXPECT_FALSE(shown(top->guidedBuildHint()));
    h.vm().setBuildMode(BuildMode::buildBootable);
    h.vm().setIsRunning(true);
    Harness::settle();
    EXPECT_FALSE(shown(top->guidedBuildHint()));
    h.vm().setIsRunning(false);
    Harness::settle();
    ASSERT_TRUE(shown(top->guidedBuildHint()));

    int requests = 0;
    // The signal reaches the lambda within the click, so the count can be read right after it.
    QObject::connect(top, &TopBar::guidedBuildRequested, [&] { ++requests; });
    top->findChild<QPushButton*>("startGuidedBuild")->click();
    EXPECT_EQ(requests, 1);
    top->findChild<QToolButton*>("dismissGuidedBuildHint")->click();
    Harness::settle();
    EXPECT_FALSE(shown(top->guidedBuildHint()));
    EXPECT_EQ(h.user.defaults->objectForKey("emu68.guidedBuildHintSeen"), QVariant(true));

    // Dismissed for good: a new window does not bring it back.
    h.window.reset();
    h.show();
    EXPECT_FALSE(shown(h.content().topBar()->guidedBuildHint()));
}

// The end of a build badges the title once: the toolkit adds the program's name only to a title
// that does not end in it already.
TEST(MainWindowView, BuildEndBadgeInTheTitle) {
    Harness h;
    // The display name belongs to the whole process. It is saved here and put back at the end, so
    // that the other tests find it as it was.
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName("Orvane");
    h.show();
    h.window->dockTile()->setBadgeLabel("OK");
    // The title has to end in the display name. With the badge behind it, the toolkit would add
    // the name a second time.
    EXPECT_EQ(h.window->windowTitle(), "OK — Orvane");
    EXPECT_TRUE(h.window->windowTitle().endsWith(QGuiApplication::applicationDisplayName()));
    // Without a label the dash goes too, and the title is the plain name again.
    h.window->dockTile()->setBadgeLabel(std::nullopt);
    EXPECT_EQ(h.window->windowTitle(), "Orvane");
    QGuiApplication::setApplicationDisplayName(displayName);
}
