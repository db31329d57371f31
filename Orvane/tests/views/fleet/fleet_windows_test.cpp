// The fleet windows as the application places them: the window factory's entries, the one store
// made on first use, one board, one window per machine and kind.

#include <gtest/gtest.h>

#include <QApplication>

#include "Orvane/core/desktop/WindowRegistry.hpp"
#include "Orvane/views/fleet/FleetWindows.hpp"
#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "fleetkit/fleet/FleetDiskImageRequest.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/ui/board/FleetBoardView.hpp"
#include "fleetkit/ui/board/MachineTile.hpp"
#include "fleetkit/ui/detail/FleetDetailView.hpp"
#include "fleetkit/ui/screen/FleetScreenView.hpp"
#include "fleetkit/ui/vnc/FleetRFBView.hpp"
#include "testing/fleet/ManualExecutor.hpp"
#include "testing/qt/EventLoop.hpp"

#include <QMenu>

using namespace Orvane;
using FleetKit::FleetWindowID;

namespace {

// Builds the window factory, the registry and the fleet's windows in memory, then opens windows by
// scene id and checks what is on the screen. A request goes to the registry, either straight from
// a test or through the fleet context's openWindow, and the registry gets its widget from the
// factory. Machines reach the board through the store's machines value. Windows are found among
// the process's top-level widgets, so the tests that open some close them all as their last step.
struct Application {
    ViewsWindowFactory factory;
    WindowRegistry registry{factory, false};
    std::shared_ptr<FleetKit::InMemoryFleetSettings> settings =
        std::make_shared<FleetKit::InMemoryFleetSettings>();
    // Declared last because its initializer uses factory and settings, and its callback reaches
    // registry through this. Members are destroyed in reverse order, so the fleet goes while those
    // still exist.
    FleetWindows fleet{
        factory,
        {settings, std::make_shared<OrvaneTesting::InMemoryFleetSecrets>(),
         [this](const std::string& id, const std::optional<QUuid>& machine) { registry.open(id, machine); },
         quiet()}};

    // Polling is off so that the store does not go asking the made-up machines on port 1 while a
    // test counts windows and menu items.
    static FleetKit::FleetStore::Options quiet() {
        FleetKit::FleetStore::Options options;
        options.polling = false;
        return options;
    }
    // A hidden or closed window that still exists is left out. Qt promises no order for
    // topLevelWidgets(), so rely on the count, not on which machine's window comes first.
    template <class View> std::vector<View*> shown() const {
        std::vector<View*> out;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<View*>(widget); view && view->isVisible())
                out.push_back(view);
        return out;
    }
};

} // namespace

TEST(FleetWindows, OneBoardAndOneWindowPerMachineAndKind) {
    Application app;
    // Asking the factory about the four scenes must not create the store, which the check after
    // the loop confirms.
    for (const char* id :
         {FleetWindowID::board, FleetWindowID::detail, FleetWindowID::screen, FleetWindowID::vnc})
        EXPECT_TRUE(app.factory.canMake(*sceneWithIdentifier(id))) << id;
    EXPECT_FALSE(app.fleet.storeMade()); // nothing opened yet

    // "Varnel…" twice: one board, of the scene's size.
    AppWindow* first = app.registry.open(FleetWindowID::board);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(app.fleet.storeMade());
    // The same pointer must come back; the count below also rules out a second board shown beside
    // it.
    EXPECT_EQ(app.registry.open(FleetWindowID::board), first);
    const auto boards = app.shown<FleetKit::FleetBoardView>();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]->windowTitle(), "Varnel");
    EXPECT_EQ(boards[0]->size(), QSize(780, 480));
    // No imaging window in this program: the menu item is absent.
    const FleetKit::Machine a{FleetKit::Uuid::random(), "A1200", "127.0.0.1", 1, ""};
    const FleetKit::Machine b{FleetKit::Uuid::random(), "A4000", "127.0.0.1", 1, ""};
    // The board is already open, so its tiles are waited for while the event loop turns.
    app.fleet.context().store->machines.set({a, b});
    ASSERT_TRUE(OrvaneTesting::spinUntil([&] { return boards[0]->tiles().size() == 2; }));
    auto* tile = boards[0]->tiles().at(0);
    std::unique_ptr<QMenu> menu(tile->makeContextMenu());
    EXPECT_EQ(menu->actions().size(), 6);

    // The tile's buttons open the machine's windows through the registry: once per machine and kind.
    for (int round = 0; round < 2; ++round)
        for (const char* id : {FleetWindowID::detail, FleetWindowID::screen, FleetWindowID::vnc})
            app.fleet.context().openWindow(id, a.id);
    // The two rounds leave one detail, one screen and one VNC window for a; this adds a second
    // detail window, for b.
    app.fleet.context().openWindow(FleetWindowID::detail, b.id);
    const auto details = app.shown<FleetKit::FleetDetailView>();
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(app.shown<FleetKit::FleetScreenView>().size(), 1u);
    EXPECT_EQ(app.shown<FleetKit::FleetRFBView>().size(), 1u);
    EXPECT_EQ(details[0]->size().width() >= 700 && details[0]->size().height() >= 520, true);
    EXPECT_GE(app.shown<FleetKit::FleetScreenView>()[0]->width(), 1000);
    EXPECT_EQ(app.registry.open(FleetWindowID::detail), nullptr); // a machine window needs its machine
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
}

TEST(FleetWindows, BoardOffersImagingOnceTheProgramHasTheWindow) {
    Application app;
    int imagingWindows = 0;
    // A plain QWidget is enough as the imaging window: the test needs the scene to be registered
    // and counts how often it is made.
    app.factory.registerScene(FleetKit::fleetSaveDiskWindowID,
                              [&](const Scene&, const std::optional<QUuid>&) {
                                  ++imagingWindows;
                                  return std::make_unique<QWidget>();
                              });
    const FleetKit::Machine a{FleetKit::Uuid::random(), "A1200", "127.0.0.1", 1, ""};
    app.fleet.context().store->machines.set({a});
    app.registry.open(FleetWindowID::board);
    const auto boards = app.shown<FleetKit::FleetBoardView>();
    ASSERT_EQ(boards.size(), 1u);
    std::unique_ptr<QMenu> menu(boards[0]->tiles().at(0)->makeContextMenu());
    ASSERT_EQ(menu->actions().size(), 7);
    EXPECT_EQ(menu->actions()[3]->text(), "Save Disk as Image\u2026");
    // The request is shared by the whole process. It is cleared here so that the id found after
    // the trigger can only come from the menu, and again below so that none is left for later
    // tests.
    FleetKit::FleetDiskImageRequest::shared().machineID.set(std::nullopt);
    menu->actions()[3]->trigger();
    EXPECT_EQ(FleetKit::FleetDiskImageRequest::shared().machineID.get(), a.id);
    EXPECT_EQ(imagingWindows, 1);
    FleetKit::FleetDiskImageRequest::shared().machineID.set(std::nullopt);
    for (QWidget* widget : QApplication::topLevelWidgets())
        widget->close();
}

// QUuid prints in lower case, while the machine id's text is in upper case without braces, hence
// the conversion before comparing. The way back must give the same id.
TEST(FleetWindows, MachineIdsTravelAsWindowValues) {
    const FleetKit::Uuid id = FleetKit::Uuid::random();
    const QUuid value = FleetWindows::windowValue(id);
    EXPECT_EQ(value.toString(QUuid::WithoutBraces).toUpper().toStdString(), id.text());
    EXPECT_EQ(FleetWindows::machineID(value), id);
}
