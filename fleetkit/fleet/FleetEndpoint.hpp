#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/Uuid.hpp"
#include "fleetkit/agent/AmigaClient.hpp"
#include "fleetkit/settings/FleetSettings.hpp"

namespace FleetKit {

// A saved machine as the rest of the application sees it (card import, the disk picker): its id,
// the name to show and a client to pass on.
struct FleetEndpoint {
    DiskKit::Uuid id;
    std::string name;
    AmigaClient client;
    // Set when the secret store could not give the machine's token: the client then has none,
    // and the agent will say it wants one. Callers show this rather than a bare "wants a token".
    std::optional<std::string> tokenProblem;

    // The saved machines in stored order, their tokens read from the secret store. Empty when
    // nothing is stored or the list cannot be read; never fails. The clients use `pins`.
    static std::vector<FleetEndpoint> saved(FleetSettings& settings, FleetSecrets& secrets,
                                            std::shared_ptr<TlsPins> pins = nullptr);
};

} // namespace FleetKit
