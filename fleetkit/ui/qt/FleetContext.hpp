#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/Executor.hpp"
#include "fleetkit/fleet/FleetStore.hpp"
#include "fleetkit/sessions/FilesModel.hpp"
#include "fleetkit/sessions/FleetIconStore.hpp"
#include "fleetkit/sessions/RFBSession.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

class QWidget;

namespace FleetKit {

// What every fleet window is given by the program that shows it: the one store and icon store,
// where their work runs, the secrets and pins, and how to open another window.
struct FleetContext {
    using OpenWindow = std::function<void(const std::string& identifier, const std::optional<Uuid>& machine)>;
    // Where to save a remote file on this computer, the panel seeded with `name`; none when the
    // user cancels.
    using ChooseSaveFile =
        std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::string& name)>;

    std::shared_ptr<Executor> main;
    std::shared_ptr<WorkerPool> workers;
    std::shared_ptr<FleetStore> store;
    std::shared_ptr<FleetIconStore> icons;
    std::shared_ptr<FleetSecrets> secrets; // the VNC password
    std::shared_ptr<TlsPins> pins;
    RFBSession::Options vnc;
    OpenWindow openWindow;
    // The program's window that saves a networked Amiga's disk as an image; none leaves the
    // board's menu item out.
    std::optional<std::string> saveDiskWindowID;
    ChooseSaveFile chooseSaveFile = defaultSavePanel();
    std::filesystem::path dragFolder = FilesModel::defaultDragFolder();

    // The saved machine, or a placeholder (a fresh id, name "—", no host, port 7846, no token)
    // when it has been removed.
    Machine machineOrPlaceholder(const Uuid& id) const;
    AmigaClient client(const Machine& machine) const { return store->client(machine); }

    static ChooseSaveFile defaultSavePanel();
};

} // namespace FleetKit
