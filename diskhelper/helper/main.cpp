/*
 * Turns the command line into one of four modes; all but serving finish inside the switch. Serving
 * first fills the settings: the policy, the admitted group and the idle limit. It then takes a
 * listener, either bound at a given path or handed over by systemd, and stays in serve(). Exit
 * status 2 means wrong usage or no socket to serve, 1 a failure on the way.
 */
#include <grp.h>
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "diskhelper/helper/HelperOptions.hpp"
#include "diskhelper/helper/HelperServer.hpp"
#include "diskhelper/helper/LogText.hpp"
#include "diskhelper/helper/OpenOnce.hpp"
#include "diskhelper/kit/HelperProtocol.hpp"

using namespace OrvaneDiskHelper;

int main(int argc, char** argv) {
    HelperOptions options;
    try {
        options = parseHelperOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& error) {
        std::cerr << "OrvaneDiskHelper: " << escapedForLog(error.what()) << "\n\n" << helperUsage;
        return 2;
    }
    switch (options.mode) {
    case HelperOptions::Mode::help:
        std::cout << helperUsage;
        return 0;
    case HelperOptions::Mode::version:
        std::cout << "OrvaneDiskHelper " << DiskHelperKit::helperProtocolVersion << "\n";
        return 0;
    case HelperOptions::Mode::openOnce:
        return openOnce(options.openPath, options.writable, options.policy);
    case HelperOptions::Mode::serve:
        break;
    }

    ::signal(SIGPIPE, SIG_IGN);
    ServerSettings settings;
    settings.policy = options.policy;
    if (options.group) {
        settings.peers.group = *options.group;
        const group* entry = ::getgrgid(*options.group);
        // A numeric group without a name is still admitted; its number then stands in for the name
        // in messages.
        settings.peers.groupName = entry ? entry->gr_name : std::to_string(*options.group);
    } else {
        settings.peers.groupName = DiskHelperKit::helperGroupName;
        // When the lookup fails, the group stays empty, which peerRefusal() takes as root only.
        if (const group* entry = ::getgrnam(DiskHelperKit::helperGroupName))
            settings.peers.group = entry->gr_gid;
        else
            std::cerr << "OrvaneDiskHelper: the group " << DiskHelperKit::helperGroupName
                      << " does not exist; only root is served" << std::endl;
    }
    int listener = -1;
    // A helper systemd started goes when it has had nothing to do for a minute: the next
    // connection starts the program installed then.
    const int idleExitSeconds = options.idleExitSeconds.value_or(options.socketPath ? 0 : 60);
    try {
        if (options.socketPath)
            listener = listenAt(*options.socketPath);
        else if (const auto handed = socketFromSystemd())
            listener = *handed;
    } catch (const std::exception& error) {
        std::cerr << "OrvaneDiskHelper: " << error.what() << std::endl;
        return 1;
    }
    // Still -1 when no path was given and systemd handed nothing over.
    if (listener < 0) {
        std::cerr << "OrvaneDiskHelper: no socket to serve: start it through orvane-diskhelper.socket\n\n"
                  << helperUsage;
        return 2;
    }
    // Zero leaves idleExit empty, so that serve() does not stop for idleness.
    if (idleExitSeconds > 0)
        settings.idleExit = std::chrono::seconds(idleExitSeconds);
    serve(listener, settings);
    return 0;
}
