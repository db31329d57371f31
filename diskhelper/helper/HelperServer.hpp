#pragma once

#include <optional>
#include <string>

#include "diskhelper/helper/PeerCheck.hpp"
#include "diskhelper/kit/WholeDiskPolicy.hpp"

namespace OrvaneDiskHelper {

struct ServerSettings {
    AllowedPeers peers;
    DiskHelperKit::PolicyOptions policy;
};

// The listening socket systemd handed over (socket activation), or none.
std::optional<int> socketFromSystemd();
// A listening socket bound at `path`, open to every user (mode 0666), so that the peer check is
// what decides. Throws std::runtime_error.
int listenAt(const std::string& path);

// Serves connections until the process is ended: each connection gets its own thread, is checked
// against the allowed peers, and carries one request, read within five seconds (an idle one is
// then answered and closed), and one reply. Each user but root has a few connections at a time
// (ConnectionLimits); more are answered with the reason and closed.
[[noreturn]] void serve(int listener, const ServerSettings& settings);

// One connection, from the peer check to the reply; closes nothing.
void serveConnection(int connection, const ServerSettings& settings);

} // namespace OrvaneDiskHelper
