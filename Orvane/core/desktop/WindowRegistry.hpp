#pragma once

#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Orvane {

enum class SceneKind { mainWindow, singleWindow, perMachine, settings };

struct Scene {
    std::string identifier; // "main" and "settings" are ours; the others are the system's own
    SceneKind kind;
    std::string title;
    int width = 0; // 0: the toolkit's default
    int height = 0;
    bool minimumFromContent = false;
};

// The application's windows: the main window, the single windows and one window per machine.
const std::vector<Scene>& sceneTable();
const Scene* sceneWithIdentifier(const std::string& identifier);

struct MenuCommand {
    std::string title;
    std::string shortcut;   // in Qt's key-sequence text; "" for none
    std::string opensScene; // "" for the update check
};
const std::vector<MenuCommand>& menuCommands();

// One open window, as the windows layer made it.
class AppWindow {
public:
    virtual ~AppWindow() = default;
    virtual void raise() = 0;
    virtual bool isOpen() const = 0;
};

// Makes windows; the windows layer implements it.
class WindowFactory {
public:
    virtual ~WindowFactory() = default;
    // Whether this program can show the scene's window at all; its menu items and buttons are
    // disabled while it cannot.
    virtual bool canMake(const Scene& scene) const = 0;
    virtual std::unique_ptr<AppWindow> makeWindow(const Scene& scene,
                                                  const std::optional<QUuid>& machine) = 0;
};

// Opens a scene's window or brings the open one forward: single windows exist once, machine
// windows once per machine. In command-line mode no window is ever made.
class WindowRegistry {
public:
    WindowRegistry(WindowFactory& factory, bool commandLineMode);

    // Answers the window shown, or none in command-line mode, for an unknown scene or for a
    // machine window without a machine.
    AppWindow* open(const std::string& identifier, const std::optional<QUuid>& machine = std::nullopt);

private:
    WindowFactory& factory_;
    bool commandLineMode_;
    std::map<std::pair<std::string, QUuid>, std::unique_ptr<AppWindow>> windows_;
};

} // namespace Orvane
