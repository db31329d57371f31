/*
 * Settles from the arguments whether the process can finish without a window, and if so carries
 * that out to an exit status. Parsing leads to printed text, to a build on a QCoreApplication, or
 * to an empty result that leaves the next step to the caller. A build's status travels from the
 * controller's signal through the event loop's exit code to the return value.
 */
#include "Orvane/app/ProgramStart.hpp"

#include <QCoreApplication>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Orvane/core/commandline/AppController.hpp"
#include "Orvane/core/commandline/CommandLine.hpp"
#include "Orvane/core/commandline/CommandLineBuild.hpp"
#include "Orvane/core/secrets/SecretStore.hpp"
#include "Orvane/core/settings/FloppyOptions.hpp"
#include "Orvane/core/settings/UserDefaults.hpp"

namespace OrvaneApp {

namespace {

int runCommandLine(int argc, char** argv, const Orvane::CLIBuildInvocation& invocation) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Orvane");
    Orvane::FloppyOptions::registerDefaults(Orvane::UserDefaults::standard());
    Orvane::AppController controller(invocation, [](const Orvane::CLIBuildInvocation& build) {
        // Stays 1 if the build throws, so an exception counts as a failed build.
        int status = 1;
        try {
            status = Orvane::runCommandLineBuild(build, Orvane::UserDefaults::standard(),
                                                 Orvane::SecretStore::shared(), std::cout, std::cerr,
                                                 ::isatty(STDOUT_FILENO) == 1);
        } catch (const std::exception& error) {
            // A disk that fails while the build is prepared (reading the profile's tables, say)
            // ends it as a failed build with the reason, never as a crash.
            std::cerr << "Build failed: " << error.what() << "\n";
        }
        std::cout.flush();
        std::cerr.flush();
        return status;
    });
    // Connected before start(), so the finished signal has a receiver once the build can end.
    QObject::connect(&controller, &Orvane::AppController::commandLineBuildFinished, &app,
                     [](int status) { QCoreApplication::exit(status); });
    controller.start();
    return app.exec();
}

} // namespace

std::optional<int> runWithoutWindows(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    std::optional<Orvane::CLIBuildInvocation> invocation;
    try {
        invocation = Orvane::parseCommandLine(arguments);
    } catch (const Orvane::CLIParseError& error) {
        // Help and version requests arrive as parse errors too, but they are answered on standard
        // output with status 0. Other errors go to standard error with status 1.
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
    if (invocation)
        return runCommandLine(argc, argv, *invocation);
    // Empty is not the same as status 0: an optional holding 0 still tests true.
    return std::nullopt;
}

bool displayAvailable() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset. Only the environment is looked at; no
        // connection to a display is tried.
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace OrvaneApp
