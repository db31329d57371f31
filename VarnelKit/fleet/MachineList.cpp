/*
 * Turns the saved machine list, a JSON array kept as text in the settings, into machines ready for
 * use, and back again. Loading decodes the text, settles each machine's transport from its record
 * or the pins, and takes the token from the list entry or from the secret store. A token that
 * moves into the secret store, or a transport settled on the way, causes the list to be encoded
 * and written back, so that the next load finds the new form.
 */
#include "VarnelKit/fleet/MachineList.hpp"

#include <nlohmann/json.hpp>

namespace VarnelKit::MachineList {

std::string tokenAccount(const Uuid& id) {
    return "varnel-token:" + id.text();
}

// All or nothing: one entry with a missing field, a wrong type, a bad id or a port out of range
// makes the whole result nullopt, while "[]" gives an empty vector.
std::optional<std::vector<SavedMachine>> decode(const std::string& text) {
    // With exceptions off, malformed text gives a discarded value, which is no array and so fails
    // the next test.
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
        // Kept in 64 bits for the range test: 65537 cast straight to uint16_t would become 1 and
        // pass.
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
            // An empty token counts as none, so load reads the secret store instead of writing an
            // empty value, which would delete the stored secret.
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
        // When the transport has no word the key is left out, and decode then leaves
        // transportRecorded unset.
        if (const auto transport = transportRecord(machine.transport))
            item["transport"] = *transport;
        if (keepTokenInList.count(machine.id) && !machine.token.empty())
            item["token"] = machine.token;
        list.push_back(std::move(item));
    }
    return list.dump();
}

// A recorded transport wins over the pins. Without one, a pin for the host and port means TLS, and
// no pin means unsettled; plain text is never inferred.
AgentTransport settledTransport(const SavedMachine& saved, const TlsPins& pins) {
    if (saved.transportRecorded)
        return saved.machine.transport;
    return pins.pin(TlsPins::key(saved.machine.host, saved.machine.port)) ? AgentTransport::tls
                                                                          : AgentTransport::unsettled;
}

Loaded load(FleetSettings& settings, FleetSecrets& secrets, const TlsPins& pins) {
    Loaded loaded;
    const auto text = settings.text(settingsKey);
    if (!text)
        return loaded;
    const auto decoded = decode(*text);
    if (!decoded)
        return loaded;
    bool rewrite = false; // tokens moved or transports settled
    for (const auto& saved : *decoded) {
        Machine machine = saved.machine;
        machine.transport = settledTransport(saved, pins);
        rewrite |= !saved.transportRecorded && machine.transport != AgentTransport::unsettled;
        const std::string account = tokenAccount(machine.id);
        if (saved.tokenInList) {
            const auto stored = secrets.write(machine.token, account);
            if (stored.ok) {
                rewrite = true;
            } else {
                // encode gets this set, so a rewrite caused by another machine keeps this token in
                // the list.
                loaded.tokensOnlyInList.insert(machine.id);
                loaded.failures.push_back("the token of " + machine.name +
                                          " stays in the old list until the "
                                          "keychain takes it: " +
                                          stored.reason);
            }
        } else {
            // notFound is no failure: the machine is listed with an empty token and nothing is
            // reported.
            const auto read = secrets.read(account);
            if (read.status == FleetSecretRead::Status::found)
                machine.token = read.value;
            else if (read.status == FleetSecretRead::Status::failed)
                loaded.failures.push_back("cannot read the token of " + machine.name + ": " + read.reason);
        }
        loaded.machines.push_back(std::move(machine));
    }
    // Runs after the secret writes, so a token leaves the list only once the secret store has
    // taken it.
    if (rewrite)
        settings.setText(settingsKey, encode(loaded.machines, loaded.tokensOnlyInList));
    return loaded;
}

} // namespace VarnelKit::MachineList
