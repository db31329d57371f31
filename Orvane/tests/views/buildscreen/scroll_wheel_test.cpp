// The mouse wheel over the scrolling panes of the build screen, the guided build and Settings:
// passing over a combo box, spin box or slider scrolls the pane and changes nothing; only a control
// the user gave the focus takes the wheel.

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "Orvane/core/settings/SettingsPanes.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/tests/support/TestText.hpp"
#include "Orvane/tests/views/buildscreen/SectionTesting.hpp"
#include "Orvane/tests/views/wizard/WizardTesting.hpp"
#include "Orvane/views/buildscreen/DisclosureGroup.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "testing/TempFiles.hpp"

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

// One notch of the wheel over the middle of `widget`; `down` scrolls towards the end.
void wheel(QWidget* widget, bool down) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, down ? -120 : 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
}

std::string kindOf(QWidget* widget) {
    return std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
}

// Wheels over every control of `pane`, down and up again, and asks `unchanged` after each; the
// pane itself must scroll when the wheel passes over a control halfway down it. Counts the kinds of
// control met.
template <class Unchanged>
std::set<std::string> wheelOverEveryControl(QAbstractScrollArea* pane, Unchanged unchanged) {
    std::set<std::string> kinds;
    for (QWidget* control : wheelControls(pane)) {
        kinds.insert(qobject_cast<QComboBox*>(control)          ? "combo box"
                     : qobject_cast<QAbstractSpinBox*>(control) ? "spin box"
                                                                : "slider");
        QScrollBar* bar = pane->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        const int before = bar->value();
        wheel(control, true);
        EXPECT_TRUE(unchanged()) << "wheel down over " << kindOf(control);
        if (bar->maximum() > 0)
            EXPECT_GT(bar->value(), before) << "the pane scrolls over " << kindOf(control);
        wheel(control, false);
        EXPECT_TRUE(unchanged()) << "wheel up over " << kindOf(control);
    }
    return kinds;
}

} // namespace

// The build screen's configuration column, with the partition editor open on a PiStorm card.
TEST(ScrollWheel, TheBuildScreenScrollsAndKeepsEverySetting) {
    Harness h;
    showWith(
        h, UIMode::advanced,
        [](BuildConfiguration& c) {
            c.hardware.targetPlatform = TargetPlatform::pistorm;
            c.options.exchangePartitionEnabled = true;
        },
        1100, 640);
    for (auto* group : h.window->findChildren<DisclosureGroup*>())
        group->setExpanded(true);
    settle();
    // The column scrolls in the side-by-side pane or, in a narrower window, in the stacked one.
    QScrollArea* pane = nullptr;
    for (QWidget* w = h.find<QWidget>("configurationContent"); w && !pane; w = w->parentWidget())
        pane = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(pane, nullptr);
    const BuildConfiguration before = h.vm().configuration();
    const auto kinds = wheelOverEveryControl(pane, [&] { return h.vm().configuration() == before; });
    // The partition editor's one spin box (boot priority) shows only for an Amiga partition.
    EXPECT_TRUE(kinds.count("combo box") && kinds.count("slider")) << "the column holds both";

    // A control given the focus by a click or Tab takes the wheel as it always did.
    auto* total = h.find<QAbstractSlider>("totalSlider");
    ASSERT_NE(total, nullptr);
    total->setFocus(Qt::TabFocusReason);
    const int at = total->value();
    wheel(total, false);
    EXPECT_NE(total->value(), at);
    EXPECT_NE(h.vm().configuration(), before);
}

// Every page of the guided build.
TEST(ScrollWheel, TheGuidedBuildScrollsAndKeepsEverySetting) {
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
