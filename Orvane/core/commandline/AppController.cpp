/*
 * Runs the application in one of two modes, fixed by the constructor: an invocation is held for a
 * command-line build, or the windowed services are held along with an update gate. start() queues
 * launch(), which either runs the build and emits its status, or opens the main window, hands over
 * waiting URLs and starts the updater. The other entry points test invocation_ or the service they
 * need first, so in command-line mode they do nothing.
 */
#include "Orvane/core/commandline/AppController.hpp"

#include <QTimer>

#include <utility>

#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "Orvane/core/updates/UpdaterGate.hpp"

namespace Orvane {

AppController::AppController(CLIBuildInvocation invocation, CommandLineBuild build, QObject* parent)
    : QObject(parent), invocation_(std::move(invocation)), build_(std::move(build)) {}

AppController::AppController(Windowed services, BuildActivityState& activity, QObject* parent)
    : QObject(parent), services_(std::move(services)), gate_(new UpdaterGate(activity, this)) {
    // Without a window factory registry_ stays null, and openWindow() then returns null.
    if (services_.windows)
        registry_ = std::make_unique<WindowRegistry>(*services_.windows, false);
}

AppController::~AppController() = default;

void AppController::start() {
    QTimer::singleShot(0, this, [this] { launch(); });
}

void AppController::launch() {
    // A second start() queues another launch; this stops it from running the build or opening the
    // windows again.
    if (launched_)
        return;
    launched_ = true;
    emit launchedChanged();
    if (invocation_) {
        const int status = build_(*invocation_);
        emit commandLineBuildFinished(status);
        return;
    }
    openWindow("main");
    if (services_.openedURLs) {
        // The opener is set before the waiting URLs are handed over, so it is already in place
        // while they are handled.
        services_.openedURLs->setDiskBrowserOpener([this] { openWindow("amiga-disk-browser"); });
        if (!waitingURLs_.isEmpty())
            services_.openedURLs->handleOpenedURLs(std::exchange(waitingURLs_, {}));
    }
    if (services_.updater)
        services_.updater->start();
}

void AppController::openURLs(const QList<QUrl>& urls) {
    if (invocation_ || !services_.openedURLs)
        return;
    if (!launched_) {
        waitingURLs_ += urls;
        return;
    }
    services_.openedURLs->handleOpenedURLs(urls);
}

AppWindow* AppController::openWindow(const std::string& identifier, const std::optional<QUuid>& machine) {
    if (invocation_ || !registry_)
        return nullptr;
    return registry_->open(identifier, machine);
}

bool AppController::isEnabled(const MenuCommand& command) const {
    if (invocation_)
        return false;
    // A command that names no scene is the update check.
    if (command.opensScene.empty())
        return services_.updater && services_.updater->canCheckForUpdates();
    const Scene* scene = sceneWithIdentifier(command.opensScene);
    return registry_ && scene && services_.windows->canMake(*scene);
}

void AppController::run(const MenuCommand& command) {
    if (!isEnabled(command))
        return;
    if (command.opensScene.empty())
        services_.updater->checkForUpdates();
    else
        openWindow(command.opensScene);
}

void AppController::relaunchForUpdate() {
    if (invocation_ || !services_.relaunch)
        return;
    // The gate answers true when it keeps the callback for later; only on false is it called here.
    // gate_ exists at this point, since the constructor that can set services_.relaunch also
    // creates it.
    if (!gate_->holdRelaunch(services_.relaunch))
        services_.relaunch();
}

bool AppController::isRelaunchHeld() const {
    return gate_ && gate_->isHolding();
}

} // namespace Orvane
