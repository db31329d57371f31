#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fleetkit/fleet/Machine.hpp"

namespace FleetKit {

// "3 machines, 2 online": the saved machines and those whose last probe answered; "3 machines,
// waiting for the keychain" while tokens are still being read (nothing is probed without them).
std::string boardCountLine(const std::vector<Machine>& machines, const std::map<Uuid, MachineStatus>& status,
                           bool waitingForKeychain = false);

// The status the board and the detail window draw for a machine: its last probe, or the default
// (offline, nothing known) before the first.
MachineStatus statusOf(const std::map<Uuid, MachineStatus>& status, const Uuid& id);

// What a machine's tile shows for its status.
struct TileLook {
    bool online = false;  // green light, blue title bar and icon, "Screen" and "VNC" enabled
    bool waiting = false; // neither: its token is still being read, so it has not been probed
    std::string latency;  // "12 ms", or empty
    std::vector<std::pair<std::string, std::string>> facts; // "Agent", "CPU", "RAM" and their values
    std::optional<std::string> error;                       // shown under the facts of an offline machine
    std::optional<std::string> note;                        // shown there instead while it waits
};
// `waitingForToken`: the machine's token is still being read from the keychain.
TileLook tileLook(const MachineStatus& status, bool waitingForToken = false);

// The note a tile's title bar shows for the way its agent is reached: "unencrypted" for an agent
// the user agreed to speak to in plain text ("unencrypted, TLS offered" once that agent answers TLS
// too), none otherwise.
std::optional<std::string> transportNote(AgentTransport transport, const MachineStatus& status = {});
// True when the tile offers to move a plain machine to TLS: its agent answered TLS at the last probe.
bool offersMoveToTls(const Machine& machine, const MachineStatus& status);
inline constexpr const char* unencryptedHelp =
    "This agent offers no encryption: its commands, its token and file transfers cross the network "
    "readable by anyone on it. You agreed to that when you added it. The VNC screen, keys and password "
    "are never encrypted, with TLS or without.";
// What the VNC window says at its first connection: the screen goes to the Amiga's own VNC server,
// in plain RFB, whatever the agent's transport.
inline constexpr const char* vncUnencryptedNote =
    "Not encrypted: this screen, the keys you type here and the VNC password cross the network readable "
    "by anyone on it. TLS covers only the agent's commands, its token and file transfers.";

} // namespace FleetKit
