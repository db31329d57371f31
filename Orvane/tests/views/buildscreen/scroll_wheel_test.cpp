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
#include "Orvane/tests/support/TestText.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/tests/views/wizard/WizardTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "testing/PeerTool.hpp"
#include "testing/TempFiles.hpp"
#include "testing/qt/EventLoop.hpp"
#include "testing/qt/XvfbSmoke.hpp"

using namespace Orvane;
using namespace VivovUveziRev;
using namespace SectionTesting;
using MainWindowTesting::shown;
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

bool onXServer() {
    return std::getenv("ORVANE_VIEWS_PLATFORM") != nullptr;
}

// The window holding `widget` made the active one, as the user's click on it makes it.
void activate(QWidget* widget) {
    QWidget* window = widget->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000)) << "the window never became active";
}

// Counts the wheel events the X server delivers to the application's windows.
class ArrivingWheels : public QObject {
public:
    ArrivingWheels() { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && event->spontaneous() && watched->isWindowType())
            ++count;
        return false;
    }
};

// One notch of the real wheel with the pointer over the middle of `widget`; `down` scrolls
// towards the end. Returns once the application has handled it.
void wheel(QWidget* widget, bool down) {
    static auto* arriving = new ArrivingWheels; // for the life of the program
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    QWidget* under = QApplication::widgetAt(at);
    ASSERT_TRUE(under == widget || widget->isAncestorOf(under))
        << widget->metaObject()->className() << " " << widget->objectName().toStdString()
        << " is not under the pointer";
    const int before = arriving->count;
    const auto moved = OrvaneTesting::runTool({"xdotool", "mousemove", "--sync", std::to_string(at.x()),
                                               std::to_string(at.y()), "click", down ? "5" : "4"},
                                              "xdotool", 20);
    ASSERT_EQ(moved.exitCode, 0) << moved.err;
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return arriving->count > before; }, std::chrono::seconds(5)))
        << "the wheel never arrived";
    QApplication::processEvents();
}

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

TEST(XvfbSmoke, ScrollWheel) {
    if (onXServer())
        GTEST_SKIP() << "this run is the one on the X server";
    for (const char* test : {"ScrollWheel.TheBuildScreenScrollsAndKeepsEverySetting",
                             "ScrollWheel.TheGuidedBuildScrollsAndKeepsEverySetting",
                             "ScrollWheel.SettingsScrollAndKeepEveryValue"})
        OrvaneTesting::expectPassesOnOwnXvfb(test, 300);
}
