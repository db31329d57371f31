#include "fleetkit/fleet/LocalNetworks.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace FleetKit {

std::vector<uint32_t> localIPv4Networks() {
    // The switch of runs that must stay on this machine: the sweep goes to loopback alone.
    if (const char* confined = std::getenv("ORVANE_LOOPBACK_ONLY"); confined && *confined)
        return {0x7F000000u};
    std::vector<uint32_t> networks;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return networks;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(it->ifa_flags & IFF_UP) || !(it->ifa_flags & IFF_RUNNING) || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        const uint32_t network = address & 0xFFFFFF00u;
        if (std::find(networks.begin(), networks.end(), network) == networks.end())
            networks.push_back(network);
    }
    freeifaddrs(list);
    return networks;
}

std::vector<std::string> sweepCandidates(const std::vector<uint32_t>& networks) {
    std::vector<std::string> candidates;
    for (uint32_t network : networks) {
        for (uint32_t host = 1; host <= 254; ++host) {
            const uint32_t address = (network & 0xFFFFFF00u) | host;
            candidates.push_back(std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) +
                                 "." + std::to_string((address >> 8) & 255) + "." +
                                 std::to_string(address & 255));
        }
    }
    return candidates;
}

} // namespace FleetKit
