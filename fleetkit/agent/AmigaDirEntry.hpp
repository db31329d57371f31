#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FleetKit {

// One entry of a directory listing, as the agent reports it.
struct AmigaDirEntry {
    bool isDir = false;
    int64_t size = 0;
    std::string protection;
    std::string date;
    std::string name;

    bool operator==(const AmigaDirEntry&) const = default;
};

// The LIST reply: lines cut at line feeds (empty ones skipped), each into at most five fields at
// TABs (the fifth keeps further TABs): kind ("D" for a directory), size, protection, date, name.
// Lines of another field count are skipped; a size that is empty, not a number or beyond 64 bits
// reads as 0. Directories first, then by lower-cased name; equal names keep the agent's order.
std::vector<AmigaDirEntry> parseDirListing(std::string_view text);

} // namespace FleetKit
