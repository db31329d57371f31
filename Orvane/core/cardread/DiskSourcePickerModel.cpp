/*
 * Runs each listing on a detached worker thread and hands the result back to the main thread,
 * where the model's fields are written. A result goes into disks_, machines_ or netDisks_, the
 * selected id is then checked against the new list, and publishSelection turns that id into the
 * whole disk held in picked_. A machine has to be in machines_ before its disks can be listed, so
 * a fleet request passes through loadMachines and machinesRead before chooseRequestedMachine acts
 * on it. Both modes share the one error text.
 */
#include "Orvane/core/cardread/DiskSourcePickerModel.hpp"

#include <QPointer>

#include <algorithm>
#include <thread>
#include <utility>

#include "Orvane/core/browser/BackgroundWork.hpp"
#include "buildkit/model/Localization.hpp"
#include "fleetkit/agent/AmigaWireError.hpp"

namespace Orvane {

using BuildKit::localized;

// The phrase is searched for in the wire error's full text when there is one, while the text shown
// is what() unless the phrase is found. An error "E" with the token problem "T" gives "E", a line
// break and "T".
std::string networkListingError(const std::exception& error, const std::optional<std::string>& tokenProblem) {
    const auto* wire = dynamic_cast<const FleetKit::AmigaWireError*>(&error);
    const std::string diagnostic = wire ? wire->fullText() : std::string(error.what());
    const std::string text =
        diagnostic.find("unknown command") != std::string::npos
            ? localized(
                  "This Amiga runs an rovik older than 0.14. Update it on the Amiga: bundra upgrade rovik")
            : std::string(error.what());
    return tokenProblem ? text + "\n" + *tokenProblem : text;
}

DiskSourcePickerModel::DiskSourcePickerModel(Services services, bool takesFleetRequests, QObject* parent)
    : QObject(parent), services_(std::move(services)), takesFleetRequests_(takesFleetRequests) {
    if (takesFleetRequests_) {
        // A QPointer turns null when the model is destroyed, so a notification that arrives later
        // does nothing.
        QPointer<DiskSourcePickerModel> self(this);
        fleetSubscription_ = fleetRequest().machineID.subscribe([self](const auto&) {
            if (self)
                self->takeFleetRequest();
        });
    }
}

FleetKit::FleetDiskImageRequest& DiskSourcePickerModel::fleetRequest() const {
    return services_.fleetRequest ? *services_.fleetRequest : FleetKit::FleetDiskImageRequest::shared();
}

void DiskSourcePickerModel::shown() {
    loadDisks();
    takeFleetRequest();
}

// Each change to network mode reads the saved machines again, and that read may go on to list a
// machine's disks. A change back to local mode reuses the disks listed before.
void DiskSourcePickerModel::setMode(Mode mode) {
    if (mode == mode_)
        return;
    mode_ = mode;
    if (mode_ == Mode::network)
        loadMachines();
    emit changed();
    publishSelection();
}

void DiskSourcePickerModel::selectDisk(const std::optional<std::string>& id) {
    if (id == selectedDisk_)
        return;
    selectedDisk_ = id;
    emit changed();
    publishSelection();
}

void DiskSourcePickerModel::selectNet(const std::optional<std::string>& unitID) {
    if (unitID == selectedNet_)
        return;
    selectedNet_ = unitID;
    emit changed();
    publishSelection();
}

// The id already chosen is ignored, so listing the same machine once more needs a direct call of
// loadNetworkDisks.
void DiskSourcePickerModel::chooseMachine(const std::optional<DiskKit::Uuid>& id) {
    if (id == machineID_)
        return;
    machineID_ = id;
    emit changed();
    loadNetworkDisks();
}

void DiskSourcePickerModel::setDisabled(bool disabled) {
    if (disabled == disabled_)
        return;
    disabled_ = disabled;
    emit changed();
    // Called for both directions of the change, but it returns at once while the picker is
    // disabled; only the change back to enabled can take up a waiting request.
    takeFleetRequest();
}

void DiskSourcePickerModel::loadDisks() {
    loadingDisks_ = true;
    emit changed();
    QPointer<DiskSourcePickerModel> self(this);
    // The worker holds its own copy of the listing function and leaves the model's fields alone;
    // self is tested only back on the main thread, where the model lives.
    std::thread([self, list = services_.listDisks] {
        std::variant<std::vector<Disk>, std::string> outcome;
        // An exception that leaves a thread's function ends the program, so the failure travels to
        // the main thread as text, in the same variant as the list.
        try {
            outcome = list ? list() : std::vector<Disk>{};
        } catch (const std::exception& error) {
            outcome = std::string(error.what());
        }
        onMainThread([self, outcome = std::move(outcome)] {
            if (!self)
                return;
            if (const auto* failure = std::get_if<std::string>(&outcome)) {
                // The selected id survives a failure: publishSelection finds no disk for it now
                // and empties picked_, but a later listing that holds the disk selects it again.
                self->disks_.clear();
                self->error_ = *failure;
            } else {
                self->disks_ = std::get<std::vector<Disk>>(outcome);
                const auto& disks = self->disks_;
                const auto& selected = self->selectedDisk_;
                // A selection that is still listed stays. With the disks "a" and "b" listed and
                // "c" selected, the selection moves to "a"; with an empty list it becomes none.
                if (!selected || std::none_of(disks.begin(), disks.end(),
                                              [&](const Disk& disk) { return disk.id == *selected; }))
                    self->selectedDisk_ =
                        disks.empty() ? std::nullopt : std::optional<std::string>(disks.front().id);
                // In network mode error_ may hold the message of a machine's listing, which a
                // local listing that succeeds in the background must not erase.
                if (self->mode_ == Mode::local)
                    self->error_.reset();
            }
            self->loadingDisks_ = false;
            emit self->changed();
            self->publishSelection();
        });
    }).detach();
}

void DiskSourcePickerModel::loadMachines() {
    // With reads 1 and 2 started in turn, the result of read 1 finds the counter at 2 and is
    // dropped whichever comes back first, and loadingMachines_ stays true until read 2 arrives.
    const int64_t generation = ++machinesGeneration_;
    loadingMachines_ = true;
    emit changed();
    QPointer<DiskSourcePickerModel> self(this);
    std::thread([self, generation, saved = services_.savedMachines] {
        // There is no try block here, so the service has to keep its promise not to throw: an
        // exception would end the program.
        auto machines = saved ? saved() : std::vector<FleetKit::FleetEndpoint>{};
        onMainThread([self, generation, machines = std::move(machines)]() mutable {
            if (!self || generation != self->machinesGeneration_)
                return; // the picker has gone, or a newer read was started meanwhile
            self->machinesRead(std::move(machines));
        });
    }).detach();
}

void DiskSourcePickerModel::machinesRead(std::vector<FleetKit::FleetEndpoint> machines) {
    machines_ = std::move(machines);
    loadingMachines_ = false;
    const auto saved = [this](const DiskKit::Uuid& id) {
        return std::any_of(machines_.begin(), machines_.end(), [&](const auto& m) { return m.id == id; });
    };
    // Read and emptied in one step, so a request is acted on once, and a later read of the
    // machines does not choose it again.
    const auto requested = std::exchange(requestedMachine_, std::nullopt);
    emit changed();
    // A requested machine that is no longer saved is dropped, and the ordinary fallback at the end
    // decides instead.
    if (requested && saved(*requested)) {
        if (!disabled_) {
            // This call starts the listing of the requested machine itself, so the fallback below
            // is left out; it could otherwise choose another machine.
            chooseRequestedMachine(*requested);
            return;
        }
        // The host turned busy meanwhile: the request waits for it again, unless a newer one does.
        if (!fleetRequest().machineID.get())
            fleetRequest().machineID.set(requested);
    }
    // A chosen machine that is still saved is left as it is, and its disks are not listed again.
    if (!machineID_ || !saved(*machineID_))
        chooseMachine(machines_.empty() ? std::nullopt : std::optional(machines_.front().id));
}

void DiskSourcePickerModel::loadNetworkDisks() {
    const auto machine = std::find_if(machines_.begin(), machines_.end(),
                                      [&](const auto& m) { return machineID_ && m.id == *machineID_; });
    if (machine == machines_.end())
        return;
    // Raised before the worker starts, so an earlier listing still under way becomes stale, also
    // when it is for the same machine.
    const int64_t generation = ++netGeneration_;
    loadingNet_ = true;
    // Only the list is emptied. selectedNet_ keeps its id, so the same disk is selected again if
    // the new listing still holds it.
    netDisks_.clear();
    error_.reset();
    emit changed();
    QPointer<DiskSourcePickerModel> self(this);
    // The endpoint is copied into the worker, because machines_ may be replaced while the request
    // is running.
    std::thread([self, generation, endpoint = *machine, list = services_.listDevices] {
        std::variant<std::vector<NetworkDisk>, std::string> outcome;
        try {
            const auto devices =
                list ? list(endpoint.client) : endpoint.client.devices(deviceListTimeoutSeconds);
            std::vector<NetworkDisk> disks;
            // Units for which make gives none, such as those below the minimum size, do not reach
            // the list.
            for (const auto& unit : devices.units)
                if (auto disk = NetworkDisk::make(unit, devices.partitions, endpoint))
                    disks.push_back(std::move(*disk));
            outcome = std::move(disks);
        } catch (const std::exception& error) {
            outcome = networkListingError(error, endpoint.tokenProblem);
        }
        onMainThread([self, generation, outcome = std::move(outcome)] {
            if (!self || generation != self->netGeneration_)
                return; // another machine was chosen meanwhile
            if (const auto* failure = std::get_if<std::string>(&outcome)) {
                self->netDisks_.clear();
                self->error_ = *failure;
            } else {
                self->netDisks_ = std::get<std::vector<NetworkDisk>>(outcome);
                const auto& disks = self->netDisks_;
                const auto& selected = self->selectedNet_;
                if (!selected || std::none_of(disks.begin(), disks.end(),
                                              [&](const NetworkDisk& d) { return d.id() == *selected; }))
                    self->selectedNet_ =
                        disks.empty() ? std::nullopt : std::optional<std::string>(disks.front().id());
                // A listing that succeeds without a usable disk shows this message in place of an
                // empty list.
                if (disks.empty())
                    self->error_ = localized("No disk found on this Amiga.");
            }
            self->loadingNet_ = false;
            emit self->changed();
            self->publishSelection();
        });
    }).detach();
}

void DiskSourcePickerModel::takeFleetRequest() {
    if (!takesFleetRequests_ || disabled_)
        return;
    auto& request = fleetRequest();
    const auto requested = request.machineID.get();
    if (!requested)
        return;
    // Cleared before the read starts, so the request is not taken a second time. If this write
    // calls the subscription, the nested call finds no id and returns.
    request.machineID.set(std::nullopt);
    // A newer request replaces one still waiting for its read, and the read started next makes the
    // earlier read stale.
    requestedMachine_ = requested;
    loadMachines();
}

void DiskSourcePickerModel::chooseRequestedMachine(const DiskKit::Uuid& requested) {
    // The mode is written directly, since setMode would start another read of the machines that
    // have just been read.
    if (mode_ != Mode::network) {
        mode_ = Mode::network;
        emit changed();
        publishSelection();
    }
    // chooseMachine would return early for the machine already chosen, so its disks are listed
    // directly and the request still gets a fresh list.
    if (machineID_ == requested)
        loadNetworkDisks();
    else
        chooseMachine(requested);
}

// The id is looked up only in the list of the current mode. An id without a disk in that list
// gives an empty picked_, and pickedChanged is emitted in either case.
void DiskSourcePickerModel::publishSelection() {
    std::optional<PickedDiskSource> picked;
    if (mode_ == Mode::network) {
        const auto found = std::find_if(netDisks_.begin(), netDisks_.end(), [&](const NetworkDisk& d) {
            return selectedNet_ && d.id() == *selectedNet_;
        });
        if (found != netDisks_.end())
            picked = *found;
    } else {
        const auto found = std::find_if(disks_.begin(), disks_.end(), [&](const Disk& d) {
            return selectedDisk_ && d.id == *selectedDisk_;
        });
        if (found != disks_.end())
            picked = *found;
    }
    picked_ = std::move(picked);
    emit pickedChanged();
}

} // namespace Orvane
