#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FleetKit {

// The /24 networks of the machine's active IPv4 interfaces (loopback left out), as their base
// addresses in host byte order (192.168.1.0 is 0xC0A80100), each once. With the environment
// variable ORVANE_LOOPBACK_ONLY set to a non-empty text, 127.0.0.0 alone: nothing leaves the machine.
std::vector<uint32_t> localIPv4Networks();

// The sweep's candidates: .1 to .254 of each network, as dotted text.
std::vector<std::string> sweepCandidates(const std::vector<uint32_t>& networks);

} // namespace FleetKit
