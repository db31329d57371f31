/*
 * Throws when two different host paths would meet in one Amiga path, comparing folder by folder so
 * that merging drawers are found as well as clashing files.
 */
#include "Orvane/core/browser/NamesApart.hpp"

#include <algorithm>
#include <map>

#include "Orvane/core/model/BrowserSourceDescriptor.hpp"
#include "diskkit/ffs/AmigaHostNames.hpp"

namespace Orvane {

void requireNamesApart(const std::vector<std::string>& hostPaths,
                       const std::vector<std::string>& amigaPaths) {
    // Each item by the folded form of its Amiga path, with the host path that reached it first.
    std::map<std::string, std::string> hostPathOf;
    for (size_t i = 0; i < hostPaths.size() && i < amigaPaths.size(); ++i) {
        const std::string& host = hostPaths[i];
        const std::string& amiga = amigaPaths[i];
        std::string key;
        // Both paths advance one component at a time, so a renamed component is still paired with
        // its host original; the shorter path ends the walk.
        for (size_t hostFrom = 0, amigaFrom = 0; hostFrom < host.size() && amigaFrom < amiga.size();) {
            const size_t hostEnd = std::min(host.find('/', hostFrom), host.size());
            const size_t amigaEnd = std::min(amiga.find('/', amigaFrom), amiga.size());
            key += DiskKit::amigaNameKey(amiga.substr(amigaFrom, amigaEnd - amigaFrom)) + "/";
            const std::string hostPrefix = host.substr(0, hostEnd);
            // "a/x" and "a/y" both record "a" for their drawer, which is no clash. "a/x" and "b/y"
            // clash if "a" and "b" were given names with one key.
            if (const auto [it, added] = hostPathOf.emplace(key, hostPrefix);
                !added && it->second != hostPrefix)
                throw BrowserError::namesMeet(it->second, hostPrefix);
            hostFrom = hostEnd + 1;
            amigaFrom = amigaEnd + 1;
        }
    }
}

} // namespace Orvane
