/*
 * Holds the fixed tables of windows and menu commands and opens windows from them. A menu command
 * names a scene by its identifier; open looks that up in the table, then either raises the window
 * it already holds or has the factory make one. The registry owns the windows, and callers get
 * plain pointers.
 */
#include "Orvane/core/desktop/WindowRegistry.hpp"

#include "fleetkit/fleet/FleetWindowID.hpp"

namespace Orvane {

const std::vector<Scene>& sceneTable() {
    // Built once and never changed, so the pointers sceneWithIdentifier hands out stay valid.
    static const std::vector<Scene> scenes{
        {"main", SceneKind::mainWindow, "", 1280, 820, true},
        {"amiga-disk-browser", SceneKind::singleWindow, "Amiga File Manager", 1150, 720, false},
        {"save-card-as-image", SceneKind::singleWindow, "Save Card as Image", 560, 420, false},
        {"manage-software", SceneKind::singleWindow, "Manage Amiga Software", 760, 540, false},
        {FleetKit::FleetWindowID::board, SceneKind::singleWindow, "Varnel", 780, 480, true},
        {FleetKit::FleetWindowID::detail, SceneKind::perMachine, "", 700, 520, true},
        {FleetKit::FleetWindowID::screen, SceneKind::perMachine, "", 1000, 640, true},
        {FleetKit::FleetWindowID::vnc, SceneKind::perMachine, "", 1000, 640, true},
        {"settings", SceneKind::settings, "", 0, 0, false},
    };
    return scenes;
}

const Scene* sceneWithIdentifier(const std::string& identifier) {
    for (const auto& scene : sceneTable()) {
        if (scene.identifier == identifier)
            return &scene;
    }
    return nullptr;
}

const std::vector<MenuCommand>& menuCommands() {
    static const std::vector<MenuCommand> commands{
        {"Check for Updates…", "", ""},
        {"Amiga File Manager…", "Ctrl+Shift+M", "amiga-disk-browser"},
        {"Save Card as Image…", "", "save-card-as-image"},
        {"Manage Amiga Software…", "Ctrl+Shift+P", "manage-software"},
        {"Varnel…", "Ctrl+Shift+L", FleetKit::FleetWindowID::board},
    };
    return commands;
}

WindowRegistry::WindowRegistry(WindowFactory& factory, bool commandLineMode)
    : factory_(factory), commandLineMode_(commandLineMode) {}

AppWindow* WindowRegistry::open(const std::string& identifier, const std::optional<QUuid>& machine) {
    const Scene* scene = sceneWithIdentifier(identifier);
    if (commandLineMode_ || !scene)
        return nullptr;
    const bool perMachine = scene->kind == SceneKind::perMachine;
    if (perMachine && (!machine || machine->isNull()))
        return nullptr;
    // Only machine windows keep the machine in their key; for other scenes a given machine is
    // dropped and the null id used, so "settings" has one entry whoever asks.
    const auto key = std::make_pair(identifier, perMachine ? *machine : QUuid());
    auto found = windows_.find(key);
    // A closed window stays in the map until its scene is opened again, hence the question whether
    // it is still open.
    if (found != windows_.end() && found->second->isOpen()) {
        found->second->raise();
        return found->second.get();
    }
    auto window = factory_.makeWindow(*scene, perMachine ? machine : std::nullopt);
    if (!window)
        return nullptr;
    AppWindow* shown = window.get();
    // This destroys a closed window kept under the same key, so pointers answered for it earlier
    // are dead from here on.
    windows_[key] = std::move(window);
    return shown;
}

} // namespace Orvane
