/*
 * Registers the fleet windows with the window factory and gives them one shared context.
 * Registration stores just the makers; the context, with its store, icons and worker pool, is made
 * when the first window needs it. Machine ids are converted between the two UUID types on the way
 * in and out.
 */
#include "Orvane/views/fleet/FleetWindows.hpp"

#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "Orvane/views/main/WindowKeys.hpp"
#include "fleetkit/fleet/FleetWindowID.hpp"
#include "fleetkit/ui/board/FleetBoardView.hpp"
#include "fleetkit/ui/detail/FleetDetailView.hpp"
#include "fleetkit/ui/qt/QtExecutor.hpp"
#include "fleetkit/ui/screen/FleetScreenView.hpp"
#include "fleetkit/ui/vnc/FleetRFBView.hpp"

namespace Orvane {

using FleetKit::FleetWindowID;

// pins_ is made from the member services_, because the parameter has been moved from by then;
// services_ must therefore stay declared ahead of pins_. The registered makers keep this pointer,
// so the object has to live as long as the factory may call them.
FleetWindows::FleetWindows(ViewsWindowFactory& factory, Services services)
    : factory_(factory), services_(std::move(services)),
      pins_(std::make_shared<FleetKit::TlsPins>(services_.settings)) {
    // Every agent client of the program (the card import's too) pins with the saved pins.
    FleetKit::TlsPins::install(pins_);
    factory_.registerScene(FleetWindowID::board, [this](const Scene&, const std::optional<QUuid>&) {
        // A copy, so that the window id set below stays with the board and does not enter the
        // shared context.
        FleetKit::FleetContext board = context();
        const Scene* imaging = sceneWithIdentifier(FleetKit::fleetSaveDiskWindowID);
        // The board learns of the disk saving window just when that scene exists and the factory
        // can make it.
        if (imaging && factory_.canMake(*imaging))
            board.saveDiskWindowID = FleetKit::fleetSaveDiskWindowID;
        auto view = std::make_unique<FleetKit::FleetBoardView>(board);
        addWindowKeys(view.get());
        return view;
    });
    // Wraps a maker that needs a machine. Without one it returns null before context() is called,
    // so a failed request does not create the store.
    const auto perMachine = [this](auto make) {
        return [this, make](const Scene&, const std::optional<QUuid>& machine) -> std::unique_ptr<QWidget> {
            if (!machine)
                return nullptr;
            return make(context(), machineID(*machine));
        };
    };
    factory_.registerScene(FleetWindowID::detail,
                           perMachine([](const auto& context, const FleetKit::Uuid& id) {
                               return std::make_unique<FleetKit::FleetDetailView>(context, id);
                           }));
    factory_.registerScene(FleetWindowID::screen,
                           perMachine([](const auto& context, const FleetKit::Uuid& id) {
                               return std::make_unique<FleetKit::FleetScreenView>(context, id);
                           }));
    factory_.registerScene(FleetWindowID::vnc, perMachine([](const auto& context, const FleetKit::Uuid& id) {
                               return std::make_unique<FleetKit::FleetRFBView>(context, id);
                           }));
}

// Builds the context on the first call and returns the same one afterwards, so the windows share
// one store, one executor and one set of pins.
const FleetKit::FleetContext& FleetWindows::context() {
    if (context_)
        return *context_;
    FleetKit::FleetContext made;
    made.main = std::make_shared<FleetKit::QtExecutor>();
    made.workers = std::make_shared<FleetKit::WorkerPool>();
    made.secrets = services_.secrets;
    made.pins = pins_;
    made.store = FleetKit::FleetStore::make(made.main, made.workers, services_.settings, services_.secrets,
                                            pins_, services_.storeOptions);
    made.icons = FleetKit::FleetIconStore::make(made.main, made.workers);
    // The callback holds its own copy of the function and does nothing if that is empty.
    made.openWindow = [open = services_.openWindow](const std::string& identifier,
                                                    const std::optional<FleetKit::Uuid>& machine) {
        if (open)
            open(identifier, machine ? std::optional<QUuid>(windowValue(*machine)) : std::nullopt);
    };
    context_ = std::move(made);
    return *context_;
}

// Both conversions use the 16 bytes in RFC 4122 order, so an id sent through windowValue() and
// back is unchanged.
FleetKit::Uuid FleetWindows::machineID(const QUuid& id) {
    const QByteArray bytes = id.toRfc4122();
    std::array<uint8_t, 16> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return FleetKit::Uuid(raw);
}

QUuid FleetWindows::windowValue(const FleetKit::Uuid& id) {
    const auto& raw = id.bytes();
    return QUuid::fromRfc4122(
        QByteArrayView(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size())));
}

} // namespace Orvane
