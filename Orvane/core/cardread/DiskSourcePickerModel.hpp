#pragma once

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Orvane/core/cardread/NetworkDisk.hpp"
#include "Orvane/core/desktop/Disk.hpp"
#include "fleetkit/fleet/FleetDiskImageRequest.hpp"
#include "fleetkit/fleet/FleetEndpoint.hpp"

namespace Orvane {

// The disk the user chose to read: a whole disk of this computer, or a disk of an Amiga on the
// network.
using PickedDiskSource = std::variant<Disk, NetworkDisk>;

// The state of the disk source picker: the external and removable disks of this computer, or the
// saved Amigas and the disks of the chosen one, and which one is selected. It publishes the
// selection as `picked` and opens nothing itself. Listings and the read of the saved machines run
// off the main thread; a machine's listing that returns after another machine was chosen, and a
// read of the machines that returns after a newer one was started, are dropped. Main thread only.
class DiskSourcePickerModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { local, network };

    struct Services {
        // The external and removable disks (DeviceAccess::listExternalDisks); throws on failure.
        // Runs on a worker thread.
        std::function<std::vector<Disk>()> listDisks;
        // The saved machines (FleetEndpoint::saved); never throws. Runs on a worker thread, as it
        // reads the tokens from the keychain, which may wait for its user at a desktop prompt.
        std::function<std::vector<FleetKit::FleetEndpoint>()> savedMachines;
        // The agent's disk list of a machine, with the 30-second limit; worker thread.
        std::function<FleetKit::AmigaDevices(const FleetKit::AmigaClient&)> listDevices;
        // The fleet console's request; the shared one when none.
        FleetKit::FleetDiskImageRequest* fleetRequest = nullptr;
    };

    static constexpr double deviceListTimeoutSeconds = 30;

    DiskSourcePickerModel(Services services, bool takesFleetRequests, QObject* parent = nullptr);

    Mode mode() const { return mode_; }
    const std::vector<Disk>& disks() const { return disks_; }
    const std::optional<std::string>& selectedDisk() const { return selectedDisk_; }
    bool loadingDisks() const { return loadingDisks_; }
    // The saved machines are being read (the keychain may be asking its user).
    bool loadingMachines() const { return loadingMachines_; }
    const std::vector<FleetKit::FleetEndpoint>& machines() const { return machines_; }
    const std::optional<DiskKit::Uuid>& machineID() const { return machineID_; }
    const std::vector<NetworkDisk>& netDisks() const { return netDisks_; }
    const std::optional<std::string>& selectedNet() const { return selectedNet_; }
    bool loadingNet() const { return loadingNet_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<PickedDiskSource>& picked() const { return picked_; }
    bool disabled() const { return disabled_; }

    // The host shows the picker: lists the local disks and answers a pending fleet request.
    void shown();
    void setMode(Mode mode);
    void selectDisk(const std::optional<std::string>& id);
    void selectNet(const std::optional<std::string>& unitID);
    // Choosing a machine lists its disks.
    void chooseMachine(const std::optional<DiskKit::Uuid>& id);
    // The host is busy opening the choice; a fleet request waits until it is not.
    void setDisabled(bool disabled);

    void loadDisks();
    // Reads the saved machines again; a machine no longer saved gives way to the first.
    void loadMachines();
    void loadNetworkDisks();
    // Takes the fleet console's request and, once the saved machines are read, chooses its
    // machine in network mode.
    void takeFleetRequest();
    void publishSelection();

signals:
    void changed();
    // `picked` was written (also with the same value).
    void pickedChanged();

private:
    FleetKit::FleetDiskImageRequest& fleetRequest() const;
    void machinesRead(std::vector<FleetKit::FleetEndpoint> machines);
    void chooseRequestedMachine(const DiskKit::Uuid& id);

    Services services_;
    bool takesFleetRequests_;
    bool disabled_ = false;
    Mode mode_ = Mode::local;
    std::vector<Disk> disks_;
    std::optional<std::string> selectedDisk_;
    bool loadingDisks_ = true;
    bool loadingMachines_ = false;
    std::vector<FleetKit::FleetEndpoint> machines_;
    // The fleet request's machine, chosen once the machines being read are known.
    std::optional<DiskKit::Uuid> requestedMachine_;
    std::optional<DiskKit::Uuid> machineID_;
    std::vector<NetworkDisk> netDisks_;
    std::optional<std::string> selectedNet_;
    bool loadingNet_ = false;
    std::optional<std::string> error_;
    std::optional<PickedDiskSource> picked_;
    // Raised at every network listing and every read of the machines: a result that comes back
    // with an older number is stale.
    int64_t netGeneration_ = 0;
    int64_t machinesGeneration_ = 0;
    FleetKit::Subscription fleetSubscription_;
};

// The picker's error text for a failed disk list of an agent: the update hint for agents that
// do not know the request, else the error's description; followed, on a line of its own, by why
// the keychain gave no token when it did not (the agent's "wants a token" alone hides that).
std::string networkListingError(const std::exception& error,
                                const std::optional<std::string>& tokenProblem = std::nullopt);

} // namespace Orvane
