// The Orvane executable: an unattended build from a profile (`--build-profile FILE`), or the
// windowed application. The windows are not in this version: the windowed mode runs the
// application's services (one instance per user, opened files and "orvane:" links, software
// update checks) without drawing anything.

#include <QCoreApplication>
#include <QProcess>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Orvane/core/commandline/AppController.hpp"
#include "Orvane/core/commandline/CommandLine.hpp"
#include "Orvane/core/commandline/CommandLineBuild.hpp"
#include "Orvane/core/desktop/FileManagerReveal.hpp"
#include "Orvane/core/desktop/InstanceHandOver.hpp"
#include "Orvane/core/desktop/OpenedURLHandler.hpp"
#include "Orvane/core/run/BuildActivityState.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/FloppyOptions.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"
#include "Orvane/core/updates/SoftwareUpdater.hpp"
#include "VivovUveziRev/model/AppVersion.hpp"
#include "VivovUveziRev/packages/EngineDownloadCache.hpp"

namespace {

int runCommandLine(QCoreApplication& app, const Orvane::CLIBuildInvocation& invocation) {
    Orvane::AppController controller(invocation, [](const Orvane::CLIBuildInvocation& build) {
        const int status = Orvane::runCommandLineBuild(build, Orvane::UserDefaults::standard(),
                                                       Orvane::SecretStore::shared(), std::cout, std::cerr);
        std::cout.flush();
        std::cerr.flush();
        return status;
    });
    QObject::connect(&controller, &Orvane::AppController::commandLineBuildFinished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    controller.start();
    return app.exec();
}

// The installed program, also when a package update replaced the file this process runs.
QString installedExecutable() {
    QString path = QCoreApplication::applicationFilePath();
    path.remove(QStringLiteral(" (deleted)"));
    return path;
}

int runWindowed(QCoreApplication& app, const std::vector<std::string>& arguments) {
    const QList<QUrl> opened = Orvane::openedURLsFromArguments(arguments, std::filesystem::current_path());
    auto instance = std::make_unique<Orvane::InstanceHandOver>();
    try {
        if (instance->claimOrHandOver(opened) == Orvane::InstanceHandOver::Outcome::handedOver)
            return 0;
    } catch (const Orvane::HandOverError& error) {
        std::cerr << "Orvane: " << error.what() << "\n" << std::flush;
        return 1;
    }

    Orvane::FileManagerReveal reveal;
    Orvane::OpenedURLHandler openedURLs(reveal, false);
    // A link may come from any web page; unpacking what it names needs the user's yes, which
    // only a window can ask for.
    openedURLs.setConfirmExtract([](const std::filesystem::path& file, std::function<void(bool)> answer) {
        std::cerr << "Orvane: a link asks to unpack " << file.string()
                  << "; without the windows this cannot be confirmed, so nothing was unpacked.\n"
                  << std::flush;
        answer(false);
    });
    Orvane::SoftwareUpdater updater(Orvane::UserDefaults::standard(),
                                    VivovUveziRev::EngineDownloadCache::httpTransport(),
                                    VivovUveziRev::appVersion());
    Orvane::AppController::Windowed services;
    services.updater = &updater;
    services.openedURLs = &openedURLs;
    services.relaunch = [&instance] {
        // The new process must find no running instance, or it would hand itself back to us.
        instance.reset();
        QProcess::startDetached(installedExecutable(), {});
        QCoreApplication::quit();
    };
    Orvane::AppController controller(services, Orvane::BuildActivityState::shared());
    QObject::connect(instance.get(), &Orvane::InstanceHandOver::urlsReceived, &controller,
                     &Orvane::AppController::openURLs);
    controller.openURLs(opened);
    controller.start();
    std::cerr << "Orvane: the windows are not built in this version. This instance unpacks the Amiga "
                 "archives and floppy images it is handed; end it with Ctrl+C.\n"
              << std::flush;
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvane");

    std::vector<std::string> arguments(argv, argv + argc);
    std::optional<Orvane::CLIBuildInvocation> invocation;
    try {
        Orvane::FloppyOptions::registerDefaults(Orvane::UserDefaults::standard());
        invocation = Orvane::parseCommandLine(arguments);
    } catch (const Orvane::CLIParseError& error) {
        if (error.kind() == Orvane::CLIParseError::Kind::helpRequested) {
            std::cout << Orvane::usageText() << std::flush;
            return 0;
        }
        if (error.kind() == Orvane::CLIParseError::Kind::versionRequested) {
            std::cout << Orvane::versionText() << std::flush;
            return 0;
        }
        std::cerr << "Error: " << error.what() << "\n\n" << Orvane::usageText() << std::flush;
        return 1;
    }
    return invocation ? runCommandLine(app, *invocation) : runWindowed(app, arguments);
}
