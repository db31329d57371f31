#pragma once

#include <optional>
#include <string>

namespace FleetKit {

// How the client reaches one agent. It is settled once per machine, with the user's word: TLS
// on the port after the agent's port once the user has trusted the certificate's key (kept in
// TlsPins), or plain text once the user has agreed that the token and the VNC password cross the
// network readable by others. Until then nothing at all is sent to the agent, and a machine
// settled on TLS is never spoken to in plain text.
enum class AgentTransport { unsettled, tls, plain };

// "tls" and "plain" as the saved machine list records them; nothing for `unsettled`.
std::optional<std::string> transportRecord(AgentTransport transport);
// The recorded word back; nothing for a word that is not one of the two.
std::optional<AgentTransport> transportFromRecord(const std::string& word);

} // namespace FleetKit
