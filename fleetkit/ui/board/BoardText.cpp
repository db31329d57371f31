#include "fleetkit/ui/board/BoardText.hpp"

namespace FleetKit {

namespace {

std::string fact(const MachineStatus& status, const std::string& key) {
    const auto found = status.info.find(key);
    return found == status.info.end() ? std::string("\u2014") : found->second;
}

} // namespace

std::string boardCountLine(const std::vector<Machine>& machines, const std::map<Uuid, MachineStatus>& status,
                           bool waitingForKeychain) {
    const std::string count =
        std::to_string(machines.size()) + " machine" + (machines.size() == 1 ? "" : "s");
    if (waitingForKeychain)
        return count + ", waiting for the keychain";
    size_t online = 0;
    for (const auto& machine : machines) {
        const auto found = status.find(machine.id);
        if (found != status.end() && found->second.online)
            ++online;
    }
    return count + ", " + std::to_string(online) + " online";
}

MachineStatus statusOf(const std::map<Uuid, MachineStatus>& status, const Uuid& id) {
    const auto found = status.find(id);
    return found == status.end() ? MachineStatus{} : found->second;
}

TileLook tileLook(const MachineStatus& status, bool waitingForToken) {
    TileLook look;
    if (waitingForToken) {
        look.waiting = true;
        look.facts = {{"Agent", ""}, {"CPU", ""}, {"RAM", ""}};
        look.note = "Waiting for the keychain to give its token\u2026";
        return look;
    }
    look.online = status.online;
    if (status.latencyMs)
        look.latency = std::to_string(*status.latencyMs) + " ms";
    look.facts = {{"Agent", fact(status, "agent")},
                  {"CPU", fact(status, "cpu") + "  KS " + fact(status, "kickstart")},
                  {"RAM", status.memorySummary()}};
    if (!status.online && status.lastError)
        look.error = status.lastError;
    return look;
}

std::optional<std::string> transportNote(AgentTransport transport, const MachineStatus& status) {
    if (transport != AgentTransport::plain)
        return std::nullopt;
    return status.online && status.offersTls ? "unencrypted, TLS offered" : "unencrypted";
}

bool offersMoveToTls(const Machine& machine, const MachineStatus& status) {
    return machine.transport == AgentTransport::plain && status.online && status.offersTls;
}

} // namespace FleetKit
