/*
 * Reads, merges and writes the tab-separated table of download addresses. `current` starts from
 * the override or the shipped file and lays the user's rows over it; both files pass through the
 * same `parse`. The override is the only state kept between calls, and a mutex guards it.
 */
#include "buildkit/packages/StepEndpoints.hpp"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "buildkit/inspect/DataFolder.hpp"
#include "buildkit/model/ResourceFolder.hpp"
#include "buildkit/model/TextTrim.hpp"
#include "buildkit/packages/CurlTransfer.hpp"
#include "diskkit/device/DiskFault.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit {

namespace {

std::mutex overrideMutex;
std::optional<StepEndpoints> overrideTable;

// Empty cells are kept so that columns do not shift: "a", two tabs and "b" give three cells. An
// empty line gives one empty cell.
std::vector<std::string> endpointCells(std::string_view line) {
    std::vector<std::string> cells;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        cells.emplace_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return cells;
        start = tab + 1;
    }
}

// Eighteen digits always fit in 64 bits, so `stoll` cannot overflow or throw. Signs, spaces and
// units fail the digit test: "12x" gives no size.
std::optional<int64_t> pinnedSizeCell(const std::string& cell) {
    if (cell.empty() || cell.size() > 18 ||
        !std::all_of(cell.begin(), cell.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(cell);
}

// Lower-cased before the check, so a digest written in capitals is accepted and later comparisons
// can be exact.
std::optional<std::string> pinnedDigestCell(std::string cell) {
    std::transform(cell.begin(), cell.end(), cell.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (cell.size() != 64 || !std::all_of(cell.begin(), cell.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    return cell;
}

// A table that is not there counts as none. One the disk fails to read throws (readHostFile names
// it): taken as none, the build would go on with other addresses and pins than the user set, or
// with none at all, and tell each part left out as a download that failed.
std::optional<std::string> endpointFileText(const std::filesystem::path& path) {
    std::optional<DiskKit::Bytes> bytes;
    try {
        bytes = DiskKit::readHostFile(path);
    } catch (const std::system_error& error) {
        if (DiskKit::isDiskFault(error))
            throw;
    }
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

bool StepEndpoint::hasUsableAddress() const {
    return isHTTPURL(address) || fileURLPath(address).has_value();
}

// The empty row still carries the key that was asked for, so a caller can name it in a message.
StepEndpoint StepEndpoints::endpoint(const std::string& key) const {
    const auto found = entries.find(key);
    if (found == entries.end())
        return StepEndpoint{key, {}, std::nullopt, std::nullopt, {}};
    return found->second;
}

// The heading's first cell is "key", which `parse` skips when the text is read back. Cells are
// written without escaping, so a value must not contain a tab or a line break.
std::string StepEndpoints::text() const {
    std::string out = "key\taddress\tsize\tsha256\tsource\n";
    for (const auto& [key, e] : entries)
        out += key + "\t" + e.address + "\t" + (e.size ? std::to_string(*e.size) : "") + "\t" +
               e.sha256.value_or("") + "\t" + e.source + "\n";
    return out;
}

StepEndpoints StepEndpoints::parse(std::string_view text) {
    StepEndpoints table;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a line break ends at the text's size; `start` then passes the end
        // and stops the loop.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (trimmed(line, TrimSet::spacesAndNewlines).empty() || line.starts_with("#"))
            continue;
        auto cells = endpointCells(line);
        // Short rows are filled up to five cells so the indexing below stays in range; cells
        // beyond the fifth are ignored.
        cells.resize(std::max<size_t>(cells.size(), 5));
        for (auto& cell : cells)
            cell = trimmed(cell, TrimSet::spacesAndNewlines);
        if (cells[0].empty() || cells[0] == "key")
            continue;
        // When a key appears twice, the later row replaces the earlier one completely.
        table.entries[cells[0]] =
            StepEndpoint{cells[0], cells[1], pinnedSizeCell(cells[2]), pinnedDigestCell(cells[3]), cells[4]};
    }
    return table;
}

// Rows are not mixed cell by cell: an overlay row with an address but no pin also removes the pin
// of the row it replaces.
StepEndpoints StepEndpoints::overlaidWith(const StepEndpoints& overlay) const {
    StepEndpoints result = *this;
    for (const auto& [key, e] : overlay.entries)
        result.entries[key] = e;
    return result;
}

StepEndpoints StepEndpoints::current() {
    std::optional<StepEndpoints> base;
    {
        // The lock covers only the copy, so reading the files does not hold up other threads.
        std::lock_guard lock(overrideMutex);
        base = overrideTable;
    }
    // A missing shipped table is read as empty text and gives a table without rows, over which the
    // user's rows can still be laid.
    if (!base)
        base = parse(endpointFileText(resourcesDirectory() / "StepEndpoints.tsv").value_or(""));
    if (const auto user = endpointFileText(userFile()))
        return base->overlaidWith(parse(*user));
    return *base;
}

void StepEndpoints::override(std::optional<StepEndpoints> table) {
    std::lock_guard lock(overrideMutex);
    overrideTable = std::move(table);
}

std::filesystem::path StepEndpoints::userFile() {
    return orvaneDataDirectory() / "Assets" / "UserFiles" / "StepEndpoints.tsv";
}

} // namespace BuildKit
