#include "fleetkit/fleet/MachineList.hpp"

#include <nlohmann/json.hpp>

namespace FleetKit::MachineList {

std::string tokenAccount(const Uuid& id) {
    return "varnel-token:" + id.text();
}

std::optional<std::vector<SavedMachine>> decode(const std::string& text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_array())
        return std::nullopt;
    std::vector<SavedMachine> out;
    for (const auto& item : json) {
        if (!item.is_object())
            return std::nullopt;
        const auto id = item.find("id");
        const auto name = item.find("name");
        const auto host = item.find("host");
        const auto port = item.find("port");
        if (id == item.end() || !id->is_string() || name == item.end() || !name->is_string() ||
            host == item.end() || !host->is_string() || port == item.end() || !port->is_number_integer())
            return std::nullopt;
        const auto uuid = Uuid::parse(id->get<std::string>());
        const int64_t portNumber = port->get<int64_t>();
        if (!uuid || portNumber < 0 || portNumber > 65535)
            return std::nullopt;
        SavedMachine saved;
        saved.machine = {*uuid, name->get<std::string>(), host->get<std::string>(), uint16_t(portNumber), {}};
        // A word this version does not know settles nothing.
        if (const auto transport = item.find("transport");
            transport != item.end() && transport->is_string()) {
            if (const auto known = transportFromRecord(transport->get<std::string>())) {
                saved.machine.transport = *known;
                saved.transportRecorded = true;
            }
        }
        if (const auto token = item.find("token"); token != item.end()) {
            if (!token->is_string())
                return std::nullopt;
            saved.machine.token = token->get<std::string>();
            saved.tokenInList = !saved.machine.token.empty();
        }
        out.push_back(std::move(saved));
    }
    return out;
}

std::string encode(const std::vector<Machine>& machines, const std::set<Uuid>& keepTokenInList) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& machine : machines) {
        nlohmann::json item{{"id", machine.id.text()},
                            {"name", machine.name},
                            {"host", machine.host},
                            {"port", machine.port}};
        if (const auto transport = transportRecord(machine.transport))
            item["transport"] = *transport;
        if (keepTokenInList.count(machine.id) && !machine.token.empty())
            item["token"] = machine.token;
        list.push_back(std::move(item));
    }
    return list.dump();
}

AgentTransport settledTransport(const SavedMachine& saved, const TlsPins& pins) {
    if (saved.transportRecorded)
        return saved.machine.transport;
    return pins.pin(TlsPins::key(saved.machine.host, saved.machine.port)) ? AgentTransport::tls
                                                                          : AgentTransport::unsettled;
}

std::vector<SavedMachine> loadRecords(FleetSettings& settings, const TlsPins& pins) {
    const auto text = settings.text(settingsKey);
    if (!text)
        return {};
    auto decoded = decode(*text);
    if (!decoded)
        return {};
    bool settledNow = false;
    std::vector<Machine> machines;
    std::set<Uuid> tokensInList;
    for (auto& saved : *decoded) {
        const AgentTransport transport = settledTransport(saved, pins);
        settledNow |= !saved.transportRecorded && transport != AgentTransport::unsettled;
        saved.machine.transport = transport;
        saved.transportRecorded = saved.transportRecorded || transport != AgentTransport::unsettled;
        machines.push_back(saved.machine);
        if (saved.tokenInList)
            tokensInList.insert(saved.machine.id);
    }
    if (settledNow)
        settings.setText(settingsKey, encode(machines, tokensInList));
    return std::move(*decoded);
}

} // namespace FleetKit::MachineList
