#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "diskhelper/helper/PeerCheck.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace OrvaneDiskHelper {

struct ServerSettings {
    AllowedPeers peers;
    DiskHelperKit::PolicyOptions policy;
    // Ends serving once no connection has come for this long and none is being served: the
    // socket systemd holds starts the helper again on the next one, the program of the package
    // installed then (an upgrade replaces a helper that has nothing to do). None: never.
    std::optional<std::chrono::seconds> idleExit;
};

// The listening socket systemd handed over (socket activation), or none.
std::optional<int> socketFromSystemd();
// A listening socket bound at `path`, open to every user (mode 0666), so that the peer check is
// what decides. Throws std::runtime_error.
int listenAt(const std::string& path);

// Serves connections until the process is ended, or until it has been idle for
// `settings.idleExit`: each connection gets its own thread, is checked against the allowed peers,
// and carries one request, read within five seconds (an idle one is then answered and closed),
// and one reply. Each user but root has a few connections at a time (ConnectionLimits); more are
// answered with the reason once their request has come (RefusalDesk), and closed.
void serve(int listener, const ServerSettings& settings);

// One connection, from the peer check to the reply; closes nothing.
void serveConnection(int connection, const ServerSettings& settings);

} // namespace OrvaneDiskHelper
