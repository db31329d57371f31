#pragma once

#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fleetkit/fleet/FleetStore.hpp"
#include "fleetkit/ui/qt/FleetContext.hpp"

namespace Orvane {

class ViewsWindowFactory;

// The fleet windows in the application: the board ("varnel") and the report, screen and VNC
// windows of each machine, registered with the window factory. The one fleet store behind them is
// made when the first of them opens, and polls from then on; the agents' key pins are the
// process's from the start.
class FleetWindows {
public:
    using OpenWindow =
        std::function<void(const std::string& identifier, const std::optional<QUuid>& machine)>;

    struct Services {
        std::shared_ptr<FleetKit::FleetSettings> settings; // the user defaults
        std::shared_ptr<FleetKit::FleetSecrets> secrets;   // the keychain
        OpenWindow openWindow;                             // the window registry
        FleetKit::FleetStore::Options storeOptions;        // polling on
    };

    FleetWindows(ViewsWindowFactory& factory, Services services);
    FleetWindows(const FleetWindows&) = delete;
    FleetWindows& operator=(const FleetWindows&) = delete;

    // What the fleet windows share, made on first use.
    const FleetKit::FleetContext& context();
    bool storeMade() const { return context_.has_value(); }

    static FleetKit::Uuid machineID(const QUuid& id);
    static QUuid windowValue(const FleetKit::Uuid& id);

private:
    ViewsWindowFactory& factory_;
    Services services_;
    std::shared_ptr<FleetKit::TlsPins> pins_;
    std::optional<FleetKit::FleetContext> context_;
};

} // namespace Orvane
