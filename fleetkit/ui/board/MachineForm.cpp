/*
 * Converts a saved machine to the sheet's editable texts and back, replacing an unusable port
 * instead of reporting it.
 */
#include "fleetkit/ui/board/MachineForm.hpp"

namespace FleetKit {

std::optional<uint16_t> parsePort(const std::string& text) {
    size_t at = text.size() > 0 && text[0] == '+' ? 1 : 0;
    // Empty text and a lone "+" both stop here.
    if (at == text.size())
        return std::nullopt;
    uint32_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return std::nullopt;
        value = value * 10 + uint32_t(text[at] - '0');
        // Tested after each digit, so value peaks at 655359 and cannot wrap, however long the
        // text.
        if (value > 65535)
            return std::nullopt;
    }
    return uint16_t(value);
}

MachineForm MachineForm::of(const Machine& machine) {
    return {machine.name, machine.host, std::to_string(machine.port), machine.token};
}

Machine MachineForm::machine(const std::optional<Machine>& existing) const {
    // The transport is not carried over from existing; MachineSheet sets it before committing.
    Machine out;
    out.id = existing ? existing->id : Uuid::random();
    out.name = name.empty() ? host : name;
    out.host = host;
    // "0" parses, so it stays port 0 and does not become the default.
    out.port = parsePort(port).value_or(AgentProtocol::defaultPort);
    out.token = token;
    return out;
}

} // namespace FleetKit
