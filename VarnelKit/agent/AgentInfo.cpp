#include "VarnelKit/agent/AgentInfo.hpp"

namespace VarnelKit {

std::map<std::string, std::string> parseAgentInfo(std::string_view text) {
    std::map<std::string, std::string> facts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        facts[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
    }
    return facts;
}

} // namespace VarnelKit
