#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fleetkit/fleet/FleetEndpoint.hpp"

namespace Orvane {

class FileDialogs;
class Reveal;

// What the main window asks of the application around it. Every member may be left empty: a
// window without them shows the controls that need them disabled.
struct MainWindowServices {
    // Whether this version can show the window of a scene ("amiga-disk-browser", "settings"...).
    std::function<bool(const std::string& scene)> canOpenWindow;
    std::function<void(const std::string& scene)> openWindow;
    // Opens a web page in the desktop's browser.
    std::function<void(const std::string& address)> openWebPage;
    // Whether an update check may start now, and starts one.
    std::function<bool()> canCheckForUpdates;
    std::function<void()> checkForUpdates;
    std::shared_ptr<FileDialogs> dialogs;
    std::shared_ptr<Reveal> reveal;
    // Copies text to the clipboard (the system clipboard unless a test listens).
    std::function<void(const std::string& text)> copyText;
    // The saved Amigas of the fleet, whose disks the card import can read; none when empty.
    std::function<std::vector<FleetKit::FleetEndpoint>()> savedMachines;
};

} // namespace Orvane
