// Opens one fleet window of the application on the screen it is given, for the Xvfb smoke runs:
// `orvane-fleet-window-smoke SCENE HOST PORT` saves one machine, the agent at HOST:PORT, and opens
// SCENE ("varnel", or a machine window) for it through the application's window factory. The agent
// speaks plain text, and the machine is saved as if its user had agreed to that. Settings
// and secrets stay in memory. SIGTERM ends it as it ends the application.

#include <QApplication>

#include <iostream>
#include <string>

#include "Orvane/app/windows/QuitOnSignals.hpp"
#include "Orvane/core/desktop/WindowRegistry.hpp"
#include "Orvane/views/fleet/FleetWindows.hpp"
#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/settings/FleetSettings.hpp"
#include "testing/fleet/ManualExecutor.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: orvane-fleet-window-smoke SCENE HOST PORT\n";
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Orvane");
    Orvane::ViewsWindowFactory factory;
    Orvane::WindowRegistry registry(factory, false);
    Orvane::FleetWindows fleet(
        factory, {std::make_shared<FleetKit::InMemoryFleetSettings>(),
                  std::make_shared<OrvaneTesting::InMemoryFleetSecrets>(),
                  [&registry](const std::string& identifier, const std::optional<QUuid>& machine) {
                      registry.open(identifier, machine);
                  },
                  {}});
    const FleetKit::Machine machine{FleetKit::Uuid::random(),     "A1200", argv[2],
                                    uint16_t(std::stoi(argv[3])), "",      FleetKit::AgentTransport::plain};
    fleet.context().store->add(machine);
    const std::string scene = argv[1];
    const bool perMachine = scene != FleetKit::FleetWindowID::board;
    if (!registry.open(scene, perMachine ? std::optional<QUuid>(Orvane::FleetWindows::windowValue(machine.id))
                                         : std::nullopt)) {
        std::cerr << "no window for " << scene << "\n";
        return 2;
    }
    QuitOnSignals quitOnSignals;
    return app.exec();
}
