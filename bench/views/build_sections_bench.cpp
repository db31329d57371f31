// The build screen's sections drawn offscreen in the real main window: 1,000 edits made through
// their controls, beside the same configuration changes made on a view model with no window (the
// aim: at most five times as long, as the sections update in place); and one package checkbox
// clicked among 1,000 of the user's own packages, beside one packageGroups() call (the same aim).
// Each edit is followed by the events it queues, so the window's refresh and repaint are counted.
// The floor is what the same edits cost the window when the control changes but nothing else
// does: its own repaint and the event drain.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/SoftwareSelection.hpp"
#include "Orvane/core/run/CustomPackageStore.hpp"
#include "Orvane/tests/views/main/MainWindowHarness.hpp"
#include "bench/OffscreenApplication.hpp"

namespace {

using BuildKit::BuildConfiguration;
using MainWindowTesting::Harness;

void drain() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

// A PiStorm build with a custom screen mode and a WHDLoad games folder, so that the rows edited
// below are all on screen.
void pistormWithGames(BuildConfiguration& c) {
    c.hardware.targetPlatform = BuildKit::TargetPlatform::pistorm;
    c.screen.useCustomScreenMode = true;
    c.transfer.whdGamesFolderURL = std::filesystem::temp_directory_path();
}

// One kind of edit: what the user does to the control for edit number i, and the same change
// made straight on a view model.
struct EditKind {
    const char* control;
    Orvane::UIMode mode;
    std::function<void(QWidget*, int)> throughControl;
    std::function<void(Orvane::MainViewModel&, int)> onModel;
};

const std::vector<EditKind>& editKinds() {
    static const std::vector<EditKind> kinds{
        {"drawerName", Orvane::UIMode::advanced,
         [](QWidget* w, int i) {
             auto* field = static_cast<QLineEdit*>(w);
             // A key typed, then taken back: every keystroke is one edit.
             if (i % 2 == 0)
                 QTest::keyClick(field, Qt::Key_A);
             else
                 QTest::keyClick(field, Qt::Key_Backspace);
         },
         [](Orvane::MainViewModel& vm, int i) {
             vm.editConfiguration([i](BuildConfiguration& c) {
                 c.transfer.whdGamesDrawerName = i % 2 == 0 ? "WHDGamesa" : "WHDGames";
             });
         }},
        {"customInterlace", Orvane::UIMode::advanced,
         [](QWidget* w, int) { static_cast<QCheckBox*>(w)->click(); },
         [](Orvane::MainViewModel& vm, int i) {
             vm.editConfiguration(
                 [i](BuildConfiguration& c) { c.screen.customScreenInterlace = i % 2 == 0; });
         }},
        {"communityToolsSwitch", Orvane::UIMode::simple,
         [](QWidget* w, int) { static_cast<QCheckBox*>(w)->click(); },
         [](Orvane::MainViewModel& vm, int i) {
             Orvane::SoftwareSelection::setCommunityTools(vm, i % 2 == 0);
         }},
    };
    return kinds;
}

constexpr int editsPerRound = 1000;

void ThousandSectionEditsThroughControls(benchmark::State& state) {
    offscreenApplication();
    const EditKind& kind = editKinds()[size_t(state.range(0))];
    state.SetLabel(kind.control);
    double window = 0, floor = 0, model = 0;
    for (auto _ : state) {
        Harness h;
        Orvane::BuildScreenSettings::setUIMode(*h.user.defaults, kind.mode);
        h.show(1280, 800);
        h.vm().editConfiguration(pistormWithGames);
        Harness::settle();
        auto* control = h.find<QWidget>(kind.control);
        if (!control || !control->isVisible()) {
            state.SkipWithError((std::string("no visible control ") + kind.control).c_str());
            return;
        }
        control->setFocus();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < editsPerRound; ++i) {
            kind.throughControl(control, i);
            drain();
        }
        window += double(timer.nsecsElapsed()) / 1e6;

        // The floor: the same edits with the control's signals blocked, so that the control
        // changes and repaints but no edit reaches the model and nothing refreshes.
        {
            const QSignalBlocker bare(control);
            timer.restart();
            for (int i = 0; i < editsPerRound; ++i) {
                kind.throughControl(control, i);
                drain();
            }
            floor += double(timer.nsecsElapsed()) / 1e6;
        }

        Orvane::MainViewModel alone(false, *h.user.defaults, h.user.secrets);
        alone.editConfiguration(pistormWithGames);
        drain();
        timer.restart();
        for (int i = 0; i < editsPerRound; ++i) {
            kind.onModel(alone, i);
            drain();
        }
        model += double(timer.nsecsElapsed()) / 1e6;
    }
    const double rounds = double(state.iterations());
    state.counters["window_ms"] = window / rounds;
    state.counters["floor_ms"] = floor / rounds;
    state.counters["setConfiguration_ms"] = model / rounds;
    state.counters["ratio"] = window / model;
}
BENCHMARK(ThousandSectionEditsThroughControls)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void OnePackageCheckboxWithThousandOwnPackages(benchmark::State& state) {
    offscreenApplication();
    Harness h;
    std::vector<BuildKit::CustomPackageDefinition> own;
    for (int i = 0; i < 1000; ++i)
        own.push_back(BuildKit::CustomPackageDefinition::make(
            "Own tool " + std::to_string(i), "https://example.org/tool" + std::to_string(i) + ".lha"));
    Orvane::saveCustomPackages(*h.user.defaults, own);
    Orvane::BuildScreenSettings::setUIMode(*h.user.defaults, Orvane::UIMode::advanced);
    h.show(1280, 800);
    h.vm().editConfiguration(pistormWithGames);
    Harness::settle();
    QCheckBox* box = nullptr;
    for (auto* candidate : h.window->findChildren<QCheckBox*>())
        if (candidate->objectName().startsWith("package-") && candidate->text() == "Own tool 500")
            box = candidate;
    if (!box) {
        state.SkipWithError("no checkbox of the 500th own package");
        return;
    }
    double click = 0, groups = 0;
    size_t listed = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        box->click();
        drain();
        click += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        const auto shown = h.vm().packageGroups();
        groups += double(timer.nsecsElapsed()) / 1e6;
        listed = shown.size();
        benchmark::DoNotOptimize(shown);
    }
    const double rounds = double(state.iterations());
    state.counters["click_ms"] = click / rounds;
    state.counters["packageGroups_ms"] = groups / rounds;
    state.counters["ratio"] = click / groups;
    state.counters["groups"] = double(listed);
}
BENCHMARK(OnePackageCheckboxWithThousandOwnPackages)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace
