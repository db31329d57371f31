#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fleetkit/fleet/Machine.hpp"

namespace FleetKit {

// The texts of the machine sheet's four fields.
struct MachineForm {
    std::string name;
    std::string host;
    std::string port = "7846";
    std::string token;

    static MachineForm of(const Machine& machine);
    // The machine the sheet saves, from the texts as typed (nothing trimmed): the existing
    // machine's id or a new one, the host as the name when the name is empty, the agent's port
    // when the port text is no port.
    Machine machine(const std::optional<Machine>& existing) const;
    bool canSave() const { return !host.empty(); }
};

// A port typed in decimal: digits only after an optional "+", at most 65535; none otherwise.
std::optional<uint16_t> parsePort(const std::string& text);

} // namespace FleetKit
