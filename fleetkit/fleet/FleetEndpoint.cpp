#include "fleetkit/fleet/FleetEndpoint.hpp"

#include "fleetkit/fleet/MachineList.hpp"

namespace FleetKit {

std::vector<FleetEndpoint> FleetEndpoint::saved(FleetSettings& settings, FleetSecrets& secrets,
                                                std::shared_ptr<TlsPins> pins) {
    std::vector<FleetEndpoint> endpoints;
    if (!pins)
        pins = TlsPins::shared();
    const auto text = settings.text(MachineList::settingsKey);
    if (!text)
        return endpoints;
    const auto decoded = MachineList::decode(*text);
    if (!decoded)
        return endpoints;
    for (const auto& saved : *decoded) {
        const Machine& machine = saved.machine;
        FleetEndpoint endpoint{
            machine.id,
            machine.name,
            AmigaClient(machine.host, machine.port, {}, MachineList::settledTransport(saved, *pins), pins),
            {}};
        if (saved.tokenInList) {
            endpoint.client.token = machine.token; // an older list the store has not moved yet
        } else {
            const auto read = secrets.read(MachineList::tokenAccount(machine.id));
            if (read.status == FleetSecretRead::Status::found)
                endpoint.client.token = read.value;
            else if (read.status == FleetSecretRead::Status::failed)
                endpoint.tokenProblem = "the token of " + machine.name + " was not read: " + read.reason;
        }
        endpoints.push_back(std::move(endpoint));
    }
    return endpoints;
}

} // namespace FleetKit
