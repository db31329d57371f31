// The windowed application, which `Orvane` becomes when no argument asks for a build without a
// window: the main window on a QApplication, one instance per user, opened files and "orvane:"
// links, and software update checks. Run on its own it answers the command line as Orvane does.

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/app/ProgramStart.hpp"
#include "Orvane/app/windows/QuitOnSignals.hpp"
#include "Orvane/core/browser/BackgroundWork.hpp"
#include "Orvane/core/browser/SystemDeviceAccess.hpp"
#include "Orvane/core/buildscreen/BuildScreenSettings.hpp"
#include "Orvane/core/buildscreen/MainWindowModel.hpp"
#include "Orvane/core/buildscreen/ScreenText.hpp"
#include "Orvane/core/commandline/AppController.hpp"
#include "Orvane/core/desktop/FileManagerReveal.hpp"
#include "Orvane/core/desktop/InstanceHandOver.hpp"
#include "Orvane/core/desktop/LsblkDiskService.hpp"
#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/devices/DeviceAccess.hpp"
#include "Orvane/core/fleet/FleetStorage.hpp"
#include "Orvane/core/floppy/FloppyBackend.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/run/BuildStatusNotifier.hpp"
#include "Orvane/core/secrets/KeychainQuitWait.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/FloppyOptions.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "Orvane/core/viewmodel/MainViewModel.hpp"
#include "Orvane/views/browser/DiskBrowserWindow.hpp"
#include "Orvane/views/card/SaveCardAsImageWindow.hpp"
#include "Orvane/views/fleet/FleetWindows.hpp"
#include "Orvane/views/main/ApplicationIdentity.hpp"
#include "Orvane/views/main/ExtractReportNotice.hpp"
#include "Orvane/views/main/FolderNotShownNotice.hpp"
#include "Orvane/views/main/KeychainQuitWindow.hpp"
#include "Orvane/views/main/LinkNotOpenedNotice.hpp"
#include "Orvane/views/main/MainWindow.hpp"
#include "Orvane/views/main/QtFileDialogs.hpp"
#include "Orvane/views/main/ViewsWindowFactory.hpp"
#include "Orvane/views/manage/ManageSoftwareWindow.hpp"
#include "Orvane/views/settings/SettingsWindow.hpp"
#include "buildkit/model/AppVersion.hpp"
#include "buildkit/packages/EngineDownloadCache.hpp"

namespace {

// How long the program waits at its end for tokens still on their way to the keychain.
constexpr std::chrono::seconds keychainQuitLimit{30};
// Whether this run got as far as the keychain's end of program.
bool keychainInUse = false;

// Qt ends the process when it cannot reach the display it was given; while the application is
// made, that ending says why instead and leaves with status 1.
void noDisplayHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::cerr << OrvaneApp::noDisplayMessage << std::flush;
        std::_Exit(1);
    }
    std::cerr << message.toStdString() << "\n" << std::flush;
}

// The installed program, also when a package update replaced the file this process runs.
QString installedExecutable() {
    QString path = QCoreApplication::applicationFilePath();
    path.remove(QStringLiteral(" (deleted)"));
    return path;
}

// Asks before unpacking what a link named: a link may come from any web page.
void confirmExtract(const std::filesystem::path& file, std::function<void(bool)> answer) {
    auto* box = new QMessageBox(
        QMessageBox::Question, QStringLiteral("Orvane"),
        QString::fromStdString(Orvane::screenText("A link asks to unpack this file next to itself:")),
        QMessageBox::NoButton, QApplication::activeWindow());
    box->setInformativeText(QString::fromStdString(file.string()));
    QPushButton* unpack =
        box->addButton(QString::fromStdString(Orvane::screenText("Unpack")), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, unpack, answer] { answer(box->clickedButton() == unpack); });
    box->open();
}

// Tokens typed just before quitting may still be on their way to the keychain, which may wait at
// its prompt or not answer at all. Only those writes are waited for, at most keychainQuitLimit,
// under a window that offers to quit anyway (as a second signal does); a new launch meanwhile
// starts, and reads the keychain only once these writes are done.
void finishKeychainWrites(Orvane::InstanceHandOver* instance, QuitOnSignals& quitOnSignals) {
    keychainInUse = true;
    Orvane::SecretStore& secrets = Orvane::SecretStore::shared();
    secrets.prepareToQuit();
    if (instance)
        instance->handOverWhileFinishing();
    if (secrets.writesLeft() == 0)
        return;
    Orvane::KeychainQuitWait wait(secrets, keychainQuitLimit);
    Orvane::KeychainQuitWindow window(wait);
    QEventLoop loop;
    QObject::connect(&wait, &Orvane::KeychainQuitWait::finished, &loop, &QEventLoop::quit);
    QObject::connect(&quitOnSignals, &QuitOnSignals::signalled, &wait, &Orvane::KeychainQuitWait::quitAnyway);
    window.show();
    wait.start();
    if (!wait.isFinished())
        loop.exec();
    if (const int left = secrets.writesLeft(); left > 0)
        std::cerr << "[Orvane] quit before the keychain saved " << left << (left == 1 ? " token" : " tokens")
                  << "\n"
                  << std::flush;
}

// Told as the very last thing, so it says what the end really left: a keychain call still under
// way here (a read the keychain's prompt holds up, say) was given up on, not waited for.
void sayUnansweredKeychainCalls() {
    if (!keychainInUse)
        return;
    if (const int left = Orvane::SecretStore::shared().callsLeft(); left > 0)
        std::cerr << "[Orvane] ended without waiting for " << left << " keychain "
                  << (left == 1 ? "call" : "calls") << " the keychain had not answered\n"
                  << std::flush;
}

// A launch that starts while an earlier one is still saving tokens reads the keychain after them.
void waitForEarlierKeychainWrites() {
    if (!Orvane::InstanceHandOver::earlierIsFinishing())
        return;
    std::cerr << "[Orvane] the Orvane that quit is still saving to the keychain: the saved tokens are read "
                 "once it is done\n"
              << std::flush;
    Orvane::SecretStore::shared().runInOrder(false, [] {
        Orvane::InstanceHandOver::waitForEarlierToFinish(keychainQuitLimit + std::chrono::seconds(10));
    });
}

int runWindowed(int argc, char** argv, const std::vector<std::string>& arguments) {
    if (!OrvaneApp::displayAvailable()) {
        std::cerr << OrvaneApp::noDisplayMessage << std::flush;
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(noDisplayHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    Orvane::applyApplicationIdentity();

    Orvane::UserDefaults& defaults = Orvane::UserDefaults::standard();
    Orvane::FloppyOptions::registerDefaults(defaults);
    Orvane::BuildScreenSettings::registerDefaults(defaults);

    const QList<QUrl> opened = Orvane::openedURLsFromArguments(arguments, std::filesystem::current_path());
    auto instance = std::make_unique<Orvane::InstanceHandOver>();
    try {
        if (instance->claimOrHandOver(opened) == Orvane::InstanceHandOver::Outcome::handedOver)
            return 0;
    } catch (const Orvane::HandOverError& error) {
        std::cerr << "Orvane: " << error.what() << "\n" << std::flush;
        return 1;
    }
    waitForEarlierKeychainWrites();

    auto reveal = std::make_shared<Orvane::FileManagerReveal>();
    reveal->setUnavailableHandler(Orvane::sayFolderCannotBeShown);
    Orvane::OpenedURLHandler openedURLs(*reveal, false);
    openedURLs.setConfirmExtract(confirmExtract);
    openedURLs.setReportExtract(Orvane::showExtractReport);
    openedURLs.setReportUnopenedLink([](const std::string& message) {
        std::cerr << "[Orvane] " << message << "\n" << std::flush;
        Orvane::sayLinkNotOpened(message);
    });
    Orvane::SoftwareUpdater updater(defaults, BuildKit::EngineDownloadCache::httpTransport(),
                                    BuildKit::appVersion());
    Orvane::ViewsWindowFactory windows;
    Orvane::AppController::Windowed services;
    services.windows = &windows;
    services.updater = &updater;
    services.openedURLs = &openedURLs;
    services.relaunch = [&instance] {
        // The new process must find no running instance, or it would hand itself back to us.
        instance.reset();
        QProcess::startDetached(installedExecutable(), {});
        QCoreApplication::quit();
    };
    Orvane::AppController controller(services, Orvane::BuildActivityState::shared());
    Orvane::FleetWindows fleet(
        windows, {std::make_shared<Orvane::UserDefaultsFleetSettings>(Orvane::UserDefaults::standardShared()),
                  std::make_shared<Orvane::SecretStoreFleetSecrets>(Orvane::SecretStore::shared()),
                  [&controller](const std::string& identifier, const std::optional<QUuid>& machine) {
                      controller.openWindow(identifier, machine);
                  },
                  {}});

    auto dialogs = std::make_shared<Orvane::QtFileDialogs>();
    Orvane::MainWindowServices windowServices;
    windowServices.canOpenWindow = [&controller](const std::string& scene) {
        return controller.isEnabled(Orvane::MenuCommand{"", "", scene});
    };
    windowServices.openWindow = [&controller](const std::string& scene) { controller.openWindow(scene); };
    windowServices.openWebPage = [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    windowServices.canCheckForUpdates = [&updater] { return updater.canCheckForUpdates(); };
    windowServices.checkForUpdates = [&updater] { updater.checkForUpdates(); };
    windowServices.dialogs = dialogs;
    windowServices.reveal = reveal;
    windowServices.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    auto fleetSettings =
        std::make_shared<Orvane::UserDefaultsFleetSettings>(Orvane::UserDefaults::standardShared());
    auto fleetSecrets = std::make_shared<Orvane::SecretStoreFleetSecrets>(Orvane::SecretStore::shared());
    windowServices.savedMachines = [fleetSettings, fleetSecrets] {
        return FleetKit::FleetEndpoint::saved(*fleetSettings, *fleetSecrets);
    };
    QPointer<Orvane::MainWindow> mainWindow;
    windows.registerScene("main", [&](const Orvane::Scene&, const std::optional<QUuid>&) {
        auto window = std::make_unique<Orvane::MainWindow>(Orvane::MainWindow::Dependencies{
            &defaults, &Orvane::SecretStore::shared(), windowServices, nullptr});
        dialogs->setParent(window.get());
        Orvane::MainViewModel& vm = window->viewModel();
        vm.setUpdateStatus(updater.updateStatus());
        QObject::connect(&updater, &Orvane::SoftwareUpdater::updateStatusChanged, &vm,
                         [&vm, &updater] { vm.setUpdateStatus(updater.updateStatus()); });
        Orvane::BuildStatusNotifier::shared().setDockTile(window->dockTile());
        mainWindow = window.get();
        return window;
    });
    // A build profile handed to the program is loaded into the main window, as Load Profile does.
    QObject::connect(&openedURLs, &Orvane::OpenedURLHandler::pendingProfileChanged, &app, [&] {
        if (!openedURLs.pendingProfile())
            return;
        controller.openWindow("main");
        if (!mainWindow)
            return;
        const std::filesystem::path profile = *openedURLs.pendingProfile();
        openedURLs.clearPendingProfile();
        mainWindow->model().loadProfile(profile);
    });
    auto browserDialogs = std::make_shared<Orvane::QtFileDialogs>();
    auto diskList = std::make_shared<Orvane::LsblkDiskService>();
    windows.registerScene("amiga-disk-browser", [&, browserDialogs, diskList,
                                                 reveal](const Orvane::Scene&, const std::optional<QUuid>&) {
        Orvane::DiskBrowserWindow::Dependencies browser;
        browser.devices = Orvane::systemBrowserDeviceAccess();
        browser.activity = &Orvane::BuildActivityState::shared();
        browser.defaults = &defaults;
        browser.services = {browserDialogs, diskList, browser.activity, reveal,
                            [&controller](const std::string& scene) { controller.openWindow(scene); }};
        browser.floppyBackend = Orvane::availableFloppyBackend();
        browser.openedURLs = &openedURLs;
        // A source closed with the window may still fail to write its last changes.
        browser.lateErrors = [](const std::string& message) {
            auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Amiga File Manager"),
                                        QString::fromStdString(message));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        };
        auto window = std::make_unique<Orvane::DiskBrowserWindow>(std::move(browser));
        browserDialogs->setParent(window.get());
        return window;
    });
    auto exportDialogs = std::make_shared<Orvane::QtFileDialogs>();
    windows.registerScene("save-card-as-image", [&, exportDialogs, diskList,
                                                 reveal](const Orvane::Scene&, const std::optional<QUuid>&) {
        Orvane::CardExportModel::Services exporting;
        exporting.openDevice = [](const Orvane::Disk& disk) {
            return Orvane::DeviceAccess::openRawDevice(disk, false);
        };
        exporting.dialogs = exportDialogs;
        exporting.reveal = reveal;
        Orvane::DiskSourcePickerModel::Services picker;
        picker.listDisks = [diskList] { return Orvane::DeviceAccess::listExternalDisks(*diskList); };
        picker.savedMachines = windowServices.savedMachines;
        auto window = std::make_unique<Orvane::SaveCardAsImageWindow>(exporting, picker);
        exportDialogs->setParent(window.get());
        return window;
    });
    auto manageDialogs = std::make_shared<Orvane::QtFileDialogs>();
    windows.registerScene(
        "manage-software", [manageDialogs, diskList](const Orvane::Scene&, const std::optional<QUuid>&) {
            auto window =
                std::make_unique<Orvane::ManageSoftwareWindow>(Orvane::ManageSoftwareWindow::Dependencies{
                    Orvane::ManageEnvironment::standard(), manageDialogs,
                    [diskList] { return Orvane::DeviceAccess::listExternalDisks(*diskList); }});
            manageDialogs->setParent(window.get());
            return window;
        });
    // The assets folder the main view model reads once, at its start.
    const QString assetsFolderInUse = defaults.stringForKey("emu68.assetsRootPath").value_or(QString());
    auto settingsDialogs = std::make_shared<Orvane::QtFileDialogs>();
    windows.registerScene("settings", [&, settingsDialogs](const Orvane::Scene&,
                                                           const std::optional<QUuid>&) {
        auto window = std::make_unique<Orvane::SettingsWindow>(Orvane::SettingsContext{
            &defaults, &Orvane::SecretStore::shared(), &updater, settingsDialogs.get(), assetsFolderInUse});
        settingsDialogs->setParent(window.get());
        return window;
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            Orvane::BuildStatusNotifier::shared().clearDockBadge();
    });
    QObject::connect(instance.get(), &Orvane::InstanceHandOver::urlsReceived, &controller,
                     &Orvane::AppController::openURLs);
    QuitOnSignals quitOnSignals;
    controller.openURLs(opened);
    controller.start();
    const int status = app.exec();
    Orvane::BuildStatusNotifier::shared().setDockTile(nullptr);
    finishKeychainWrites(instance.get(), quitOnSignals);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto status = OrvaneApp::runWithoutWindows(argc, argv))
        return *status;
    const std::vector<std::string> arguments(argv, argv + argc);
    const int status = runWindowed(argc, argv, arguments);
    // A file manager closed with the application is still writing its sources' last changes and
    // giving cards back to the system: the process ends only after that.
    Orvane::BackgroundWork::waitUntilIdle();
    sayUnansweredKeychainCalls();
    return status;
}
