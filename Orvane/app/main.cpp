// The Orvane executable: an unattended build from a profile (`--build-profile FILE`), or the
// windowed application, whose windows this version does not have yet.

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "Orvane/CommandLine.hpp"
#include "Orvane/CommandLineBuild.hpp"
#include "Orvane/FloppyOptions.hpp"
#include "Orvane/SecretStore.hpp"
#include "Orvane/UserDefaults.hpp"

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
        std::cerr << "Error: " << error.what() << "\n\n" << Orvane::usageText() << std::flush;
        return 1;
    }
    if (!invocation) {
        std::cerr << "Orvane: the windowed application is not built yet in this version; run "
                     "`Orvane --build-profile <profile.json>` for an unattended build.\n"
                  << std::flush;
        return 1;
    }

    const int status = Orvane::runCommandLineBuild(*invocation, Orvane::UserDefaults::standard(),
                                                   Orvane::SecretStore::shared(), std::cout, std::cerr);
    std::cout.flush();
    std::cerr.flush();
    return status;
}
