#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fleetkit/agent/TlsPins.hpp"
#include "fleetkit/fleet/Machine.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

// The saved machines as JSON under "varnel.machines": a list of {"id", "name", "host", "port",
// "transport"} objects, "transport" being "tls" or "plain" once the user has settled it. Tokens
// are kept in the secret store under tokenAccount(id). Lists written by older versions carry a
// "token" member: reading takes it, so that it can be moved to the secret store.
struct SavedMachine {
    Machine machine;                // token empty unless the list held one
    bool tokenInList = false;       // the list held a non-empty token
    bool transportRecorded = false; // the record names its transport
};

namespace MachineList {

inline constexpr const char* settingsKey = "varnel.machines";

std::string tokenAccount(const Uuid& id);

// Nothing when the text is not a list of machines (wrong shape, bad UUID, port out of range...).
std::optional<std::vector<SavedMachine>> decode(const std::string& text);
// Tokens are left out, except for the machines in `keepTokenInList`: an older list's token that
// the secret store has not taken yet stays where it already was rather than being lost.
std::string encode(const std::vector<Machine>& machines, const std::set<Uuid>& keepTokenInList = {});

// The transport of a saved record. Older versions recorded none: they pinned an agent's TLS key
// at first use and spoke TLS to it from then on, so a record whose agent has a pinned key stays
// on TLS with that key; any other record is unsettled, and its agent hears nothing until the user
// settles it (never a plain connection on the old version's say-so).
AgentTransport settledTransport(const SavedMachine& saved, const TlsPins& pins);

// The saved records with their transports settled, without a secret read (tokens stay with the
// secret store; an older list's own tokens are kept). Records settled only now are written back,
// so that forgetting a pin later does not unsettle them.
std::vector<SavedMachine> loadRecords(FleetSettings& settings, const TlsPins& pins);

} // namespace MachineList

} // namespace FleetKit
