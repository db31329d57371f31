#include "Orvane/views/fleet/FleetWindows.hpp"

#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "Orvane/views/main/WindowKeys.hpp"
#include "VarnelKit/fleet/FleetWindowID.hpp"
#include "VarnelKit/ui/board/FleetBoardView.hpp"
#include "VarnelKit/ui/detail/FleetDetailView.hpp"
#include "VarnelKit/ui/qt/QtExecutor.hpp"
#include "VarnelKit/ui/screen/FleetScreenView.hpp"
#include "VarnelKit/ui/vnc/FleetRFBView.hpp"

namespace Orvane {

using VarnelKit::FleetWindowID;

FleetWindows::FleetWindows(ViewsWindowFactory& factory, Services services)
    : factory_(factory), services_(std::move(services)),
      pins_(std::make_shared<VarnelKit::TlsPins>(services_.settings)) {
    // Every agent client of the program (the card import's too) pins with the saved pins.
    VarnelKit::TlsPins::install(pins_);
    factory_.registerScene(FleetWindowID::board, [this](const Scene&, const std::optional<QUuid>&) {
        VarnelKit::FleetContext board = context();
        const Scene* imaging = sceneWithIdentifier(VarnelKit::fleetSaveDiskWindowID);
        if (imaging && factory_.canMake(*imaging))
            board.saveDiskWindowID = VarnelKit::fleetSaveDiskWindowID;
        auto view = std::make_unique<VarnelKit::FleetBoardView>(board);
        addWindowKeys(view.get());
        return view;
    });
    const auto perMachine = [this](auto make) {
        return [this, make](const Scene&, const std::optional<QUuid>& machine) -> std::unique_ptr<QWidget> {
            if (!machine)
                return nullptr;
            return make(context(), machineID(*machine));
        };
    };
    factory_.registerScene(FleetWindowID::detail,
                           perMachine([](const auto& context, const VarnelKit::Uuid& id) {
                               return std::make_unique<VarnelKit::FleetDetailView>(context, id);
                           }));
    factory_.registerScene(FleetWindowID::screen,
                           perMachine([](const auto& context, const VarnelKit::Uuid& id) {
                               return std::make_unique<VarnelKit::FleetScreenView>(context, id);
                           }));
    factory_.registerScene(FleetWindowID::vnc, perMachine([](const auto& context, const VarnelKit::Uuid& id) {
                               return std::make_unique<VarnelKit::FleetRFBView>(context, id);
                           }));
}

const VarnelKit::FleetContext& FleetWindows::context() {
    if (context_)
        return *context_;
    VarnelKit::FleetContext made;
    made.main = std::make_shared<VarnelKit::QtExecutor>();
    made.workers = std::make_shared<VarnelKit::WorkerPool>();
    made.secrets = services_.secrets;
    made.pins = pins_;
    made.store = VarnelKit::FleetStore::make(made.main, made.workers, services_.settings, services_.secrets,
                                             pins_, services_.storeOptions);
    made.icons = VarnelKit::FleetIconStore::make(made.main, made.workers);
    made.openWindow = [open = services_.openWindow](const std::string& identifier,
                                                    const std::optional<VarnelKit::Uuid>& machine) {
        if (open)
            open(identifier, machine ? std::optional<QUuid>(windowValue(*machine)) : std::nullopt);
    };
    context_ = std::move(made);
    return *context_;
}

VarnelKit::Uuid FleetWindows::machineID(const QUuid& id) {
    const QByteArray bytes = id.toRfc4122();
    std::array<uint8_t, 16> raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return VarnelKit::Uuid(raw);
}

QUuid FleetWindows::windowValue(const VarnelKit::Uuid& id) {
    const auto& raw = id.bytes();
    return QUuid::fromRfc4122(
        QByteArrayView(reinterpret_cast<const char*>(raw.data()), qsizetype(raw.size())));
}

} // namespace Orvane
