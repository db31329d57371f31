#include "fleetkit/fleet/Machine.hpp"

#include <charconv>

namespace FleetKit {

namespace {

std::string memory(const std::map<std::string, std::string>& info, const std::string& key) {
    const auto found = info.find(key);
    if (found == info.end() || found->second.empty())
        return "\u2014";
    std::string_view text = found->second;
    if (text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return "\u2014";
    if (value < 10'485'760)
        return std::to_string(value / 1024) + " KB";
    return std::to_string(value / 1'048'576) + " MB";
}

} // namespace

std::string MachineStatus::memorySummary() const {
    return "chip " + memory(info, "chipram_free") + "  fast " + memory(info, "fastram_free");
}

} // namespace FleetKit
