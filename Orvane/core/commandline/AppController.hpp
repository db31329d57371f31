#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "Orvane/core/commandline/CommandLine.hpp"
#include "Orvane/core/desktop/WindowRegistry.hpp"

namespace Orvane {

class BuildActivityState;
class OpenedURLHandler;
class SoftwareUpdater;
class UpdaterGate;

// What the application does once its event loop runs. With a command-line invocation it runs
// that build and nothing else: no window, no updater. Otherwise (the windowed mode) it opens the
// main window, starts the software updater and serves opened files and the menu commands.
// Main thread only.
class AppController : public QObject {
    Q_OBJECT
public:
    // Runs the unattended build; answers the exit status.
    using CommandLineBuild = std::function<int(const CLIBuildInvocation&)>;
    // Starts the installed version and ends this one.
    using Relaunch = std::function<void()>;

    struct Windowed {
        WindowFactory* windows = nullptr; // none: no window is shown
        SoftwareUpdater* updater = nullptr;
        OpenedURLHandler* openedURLs = nullptr;
        Relaunch relaunch;
    };

    // Command-line mode.
    AppController(CLIBuildInvocation invocation, CommandLineBuild build, QObject* parent = nullptr);
    // Windowed mode; the services outlive the controller.
    AppController(Windowed services, BuildActivityState& activity, QObject* parent = nullptr);
    ~AppController() override;

    bool isCommandLineMode() const { return invocation_.has_value(); }

    // Schedules the launch for the first turn of the event loop (a zero-delay timer), so it runs
    // with the loop already going.
    void start();
    bool hasLaunched() const { return launched_; }

    // Files and links handed to the application; kept until the launch when they come earlier.
    void openURLs(const QList<QUrl>& urls);

    // The menu commands of the main window.
    bool isEnabled(const MenuCommand& command) const;
    void run(const MenuCommand& command);

    // Opens a scene's window or brings it forward; none in command-line mode.
    AppWindow* openWindow(const std::string& identifier, const std::optional<QUuid>& machine = std::nullopt);

    // Relaunches into an installed update, later when a build, card write or Emu68 update runs.
    void relaunchForUpdate();
    bool isRelaunchHeld() const;

signals:
    // The command-line build ended with this exit status.
    void commandLineBuildFinished(int status);
    void launchedChanged();

private:
    void launch();

    std::optional<CLIBuildInvocation> invocation_;
    CommandLineBuild build_;
    Windowed services_;
    std::unique_ptr<WindowRegistry> registry_;
    UpdaterGate* gate_ = nullptr;
    bool launched_ = false;
    QList<QUrl> waitingURLs_;
};

} // namespace Orvane
