#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OrvaneCore {

// A file name and the SHA-256 its download must have.
struct PinnedDownload {
    std::string name;
    std::string sha256; // 64 lower-case hex digits
    std::string source; // where the digest was read
    bool operator==(const PinnedDownload&) const = default;
};

namespace PinnedDownloads {

// Reads the table (header "name,sha256,source"; "#" lines are comments); a malformed line throws
// std::runtime_error naming it.
std::vector<PinnedDownload> parseCSV(std::string_view text);

// The table the program ships (resources/PinnedDownloads.csv, compiled in).
const std::vector<PinnedDownload>& shipped();

// The digests listed for a name; empty when it has no row.
std::vector<std::string> digestsFor(const std::vector<PinnedDownload>& pins, const std::string& name);

} // namespace PinnedDownloads

} // namespace OrvaneCore
