// The mouse wheel over the scrolling panes of the build screen, the guided build and Settings:
// passing over a combo box, spin box or slider scrolls the pane and changes nothing; only a control
// the user gave the focus takes the wheel. The wheel is a real one: these tests run on an X server
// of their own (XvfbSmoke.ScrollWheel), where xdotool turns the pointer's wheel through the server
// over an active window, the way Qt gets it from a mouse. Sent straight to a widget, a wheel event
// skips the focus a real one hands out first.

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/manage/ManageTestSupport.hpp"
#include "Orvane/tests/support/ScriptedDialogs.hpp"
#include "testing/TestText.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/tests/views/wizard/WizardTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/manage/Emu68Bar.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/XInput.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace BuildKit;
using namespace SectionTesting;
using MainWindowTesting::shown;
using Orvane::Emu68Bar;
using Orvane::ManageEmu68Status;
using Orvane::ManageSoftwareWindow;
namespace fs = std::filesystem;

namespace {

bool takesValuesFromTheWheel(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget))
        return false;
    return qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
           qobject_cast<QAbstractSlider*>(widget);
}

// The enabled, visible combo boxes, spin boxes and sliders inside `pane`.
std::vector<QWidget*> wheelControls(QAbstractScrollArea* pane) {
    std::vector<QWidget*> found;
    for (QWidget* widget : pane->findChildren<QWidget*>())
        if (takesValuesFromTheWheel(widget) && shown(widget) && widget->isEnabled())
            found.push_back(widget);
    return found;
}

using OrvaneTesting::XInput::activate;
using OrvaneTesting::XInput::onXServer;
using OrvaneTesting::XInput::wheel;

std::string kindOf(QWidget* widget) {
    return std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
}

// Wheels over every control of `pane`, down and up again, and asks `unchanged` after each; the
// pane itself must scroll when the wheel passes over a control halfway down it. Counts the kinds of
// control met.
template <class Unchanged>
std::set<std::string> wheelOverEveryControl(QScrollArea* pane, Unchanged unchanged) {
    std::set<std::string> kinds;
    activate(pane);
    for (QWidget* control : wheelControls(pane)) {
        kinds.insert(qobject_cast<QComboBox*>(control)          ? "combo box"
                     : qobject_cast<QAbstractSpinBox*>(control) ? "spin box"
                                                                : "slider");
        QScrollBar* bar = pane->verticalScrollBar();
        // The control in sight with room to scroll both ways where the pane allows it.
        bar->setValue(bar->maximum() / 2);
        pane->ensureWidgetVisible(control, 0, pane->viewport()->height() / 3);
        QApplication::processEvents();
        const int before = bar->value();
        const bool down = before < bar->maximum();
        wheel(control, down);
        EXPECT_TRUE(unchanged()) << "wheel over " << kindOf(control);
        if (bar->maximum() > 0) {
            EXPECT_NE(bar->value(), before) << "the pane scrolls over " << kindOf(control);
        }
        EXPECT_FALSE(control->hasFocus()) << "the wheel gave the focus to " << kindOf(control);
        pane->ensureWidgetVisible(control, 0, pane->viewport()->height() / 3);
        QApplication::processEvents();
        wheel(control, !down);
        EXPECT_TRUE(unchanged()) << "wheel back over " << kindOf(control);
    }
    return kinds;
}

constexpr const char* realWheelOnly =
    "the real wheel comes through an X server: XvfbSmoke.ScrollWheel runs this test there";

} // namespace

// The build screen's configuration column, with the partition editor open on a PiStorm card, then
// on a blank image (where the editor shows the boot partition's priority).
TEST(ScrollWheel, TheBuildScreenScrollsAndKeepsEverySetting) {
    if (!onXServer())
        GTEST_SKIP() << realWheelOnly;
    Harness h;
    h.user.defaults->setBool("emu68.showBlankImageMode", true);
    showWith(
        h, UIMode::advanced,
        [](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::pistorm;
            c.options.exchangePartitionEnabled = true;
        },
        1100, 640);
    std::set<std::string> kinds;
    QScrollArea* pane = nullptr;
    for (const BuildMode mode : {BuildMode::buildBootable, BuildMode::buildBlank}) {
        h.vm().setBuildMode(mode);
        settle();
        ASSERT_EQ(h.vm().buildMode(), mode);
        for (auto* group : h.window->findChildren<DisclosureGroup*>())
            group->setExpanded(true);
        ASSERT_FALSE(h.vm().sectionPartitions().amigaPartitions.empty());
        h.window->model().setSelectedPartitionID(h.vm().sectionPartitions().amigaPartitions.front().id);
        settle();
        // The column scrolls in the side-by-side pane or, in a narrower window, in the stacked one.
        pane = nullptr;
        for (QWidget* w = h.find<QWidget>("configurationContent"); w && !pane; w = w->parentWidget())
            pane = qobject_cast<QScrollArea*>(w);
        ASSERT_NE(pane, nullptr);
        const BuildConfiguration before = h.vm().configuration();
        kinds.merge(wheelOverEveryControl(pane, [&] { return h.vm().configuration() == before; }));
    }
    EXPECT_TRUE(kinds.count("combo box") && kinds.count("spin box") && kinds.count("slider"))
        << "the column holds all three";

    // A control given the focus by a click or Tab takes the wheel as it always did.
    auto* total = h.find<QAbstractSlider>("totalSlider");
    ASSERT_NE(total, nullptr);
    pane->ensureWidgetVisible(total);
    total->setFocus(Qt::TabFocusReason);
    const BuildConfiguration before = h.vm().configuration();
    const int at = total->value();
    wheel(total, false);
    EXPECT_NE(total->value(), at);
    EXPECT_NE(h.vm().configuration(), before);
}

// Every page of the guided build.
TEST(ScrollWheel, TheGuidedBuildScrollsAndKeepsEverySetting) {
    if (!onXServer())
        GTEST_SKIP() << realWheelOnly;
    Harness h;
    // Inputs enough for every page to be reachable.
    const fs::path adfs = h.user.dir / "adfs";
    fs::create_directories(adfs);
    OrvaneTesting::writeText(h.user.dir / "kick.rom", "rom");
    GuidedBuildWizard* wizard = WizardTesting::openWizard(
        h,
        [&](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::classic;
            c.media.adfFolderOverrideURL = adfs;
            c.media.kickstartURL = h.user.dir / "kick.rom";
            c.output.builtImageURL = h.user.dir / "out.img";
        },
        1100, 800);
    ASSERT_TRUE(wizard);
    std::set<std::string> kinds;
    for (int step = 0; step < int(wizard->guided().visibleSteps().size()); ++step) {
        wizard->guided().goTo(step);
        ASSERT_EQ(wizard->guided().currentIndex(), step);
        settle();
        auto* pane = wizard->findChild<QScrollArea*>("wizard.stepArea");
        ASSERT_NE(pane, nullptr);
        const BuildConfiguration before = h.vm().configuration();
        kinds.merge(wheelOverEveryControl(pane, [&] { return h.vm().configuration() == before; }));
    }
    EXPECT_TRUE(kinds.count("combo box")) << "the pages hold combo boxes";
}

// Every pane of Settings: the settings file stays as it was.
TEST(ScrollWheel, SettingsScrollAndKeepEveryValue) {
    if (!onXServer())
        GTEST_SKIP() << realWheelOnly;
    AppCoreTestSupport::IsolatedUser user;
    SettingsWindow window(SettingsContext{user.defaults.get(), &user.secrets, nullptr, nullptr, {}});
    window.resize(720, 420);
    window.show();
    settle();
    std::set<std::string> kinds;
    for (const SettingsPaneInfo& info : settingsPanes()) {
        window.selectPane(info.pane);
        settle();
        auto* pane = window.findChild<QScrollArea*>("settingsDetail");
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(user.defaults->synchronize());
        const std::string before = OrvaneTesting::fileText(user.defaults->filePath());
        kinds.merge(wheelOverEveryControl(pane, [&] {
            return user.defaults->synchronize() &&
                   OrvaneTesting::fileText(user.defaults->filePath()) == before;
        }));
    }
    EXPECT_TRUE(kinds.count("combo box")) << "Settings hold combo boxes";
}

// Manage Amiga Software: the Emu68 bar's board picker sits in no scrolling pane. Passed over by the
// wheel, never clicked, it keeps the board; clicked, it takes the wheel.
TEST(ScrollWheel, ManageSoftwareKeepsTheBoardPicked) {
    if (!onXServer())
        GTEST_SKIP() << realWheelOnly;
    ManageTesting::ManageWorld world;
    ManageSoftwareWindow window({world.environment(), std::make_shared<AppCoreTestSupport::ScriptedDialogs>(),
                                 [] { return std::vector<Orvane::Disk>{}; }});
    ManageEmu68Status unknown; // no board recorded: the bar asks for it
    unknown.installation.tag = "v1.0.5";
    Emu68Bar bar(window.model(), unknown);
    bar.resize(760, 60);
    bar.show();
    settle();
    auto* picker = bar.findChild<QComboBox*>("emu68Board");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(shown(picker));
    activate(picker);
    ASSERT_FALSE(HasFatalFailure());
    // Alone in its window the picker is the first control and takes the focus the window gets; in
    // the software manager the search field has it.
    picker->clearFocus();
    ASSERT_FALSE(picker->hasFocus());
    const auto board = bar.board();
    for (const bool down : {true, false, true}) {
        wheel(picker, down);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(bar.board(), board);
        EXPECT_FALSE(picker->hasFocus()) << "the wheel gave the picker the focus";
    }
    picker->setFocus(Qt::MouseFocusReason);
    wheel(picker, true);
    EXPECT_NE(bar.board(), board) << "a focused picker takes the wheel";
}

TEST(XvfbSmoke, ScrollWheel) {
    if (onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    for (const char* test :
         {"ScrollWheel.TheBuildScreenScrollsAndKeepsEverySetting",
          "ScrollWheel.TheGuidedBuildScrollsAndKeepsEverySetting",
          "ScrollWheel.SettingsScrollAndKeepEveryValue", "ScrollWheel.ManageSoftwareKeepsTheBoardPicked"})
        OrvaneTesting::expectPassesOnOwnXvfb(test, 300);
}
