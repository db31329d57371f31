#include "fleetkit/agent/AgentInfo.hpp"

#include "fleetkit/agent/AgentText.hpp"

namespace FleetKit {

std::map<std::string, std::string> parseAgentInfo(std::string_view text) {
    std::map<std::string, std::string> facts;
    forEachLine(text, [&](std::string_view line, size_t) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos && equals > 0)
            facts[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    });
    return facts;
}

} // namespace FleetKit
