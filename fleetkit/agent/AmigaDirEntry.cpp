#include "fleetkit/agent/AmigaDirEntry.hpp"

#include <algorithm>

#include "diskkit/formats/TextEncoding.hpp"
#include "fleetkit/agent/AgentText.hpp"

namespace FleetKit {

std::vector<AmigaDirEntry> parseDirListing(std::string_view text) {
    std::vector<AmigaDirEntry> entries;
    forEachLine(text, [&](std::string_view line, size_t) {
        if (line.empty())
            return;
        std::vector<std::string_view> fields;
        size_t from = 0;
        while (fields.size() < 4) {
            const size_t tab = line.find('\t', from);
            if (tab == std::string_view::npos)
                break;
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        fields.push_back(line.substr(from));
        if (fields.size() == 5)
            entries.push_back({fields[0] == "D", decimalOrZero(fields[1]), std::string(fields[2]),
                               std::string(fields[3]), std::string(fields[4])});
    });
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(DiskKit::lowercasedText(entries[i].name), i);
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (entries[a].isDir != entries[b].isDir)
            return entries[a].isDir;
        return keys[a].first < keys[b].first;
    });
    std::vector<AmigaDirEntry> sorted;
    sorted.reserve(entries.size());
    for (size_t i : order)
        sorted.push_back(std::move(entries[i]));
    return sorted;
}

} // namespace FleetKit
