#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace BuildKit::IconCSV {

// The asset tables are hand-edited semicolon files: no quoting, no escapes, and a reader that
// never fails. Callers look cells up by header key and treat an absent or empty cell as not given.
struct Row {
    // Header key -> cell; with two columns of one key, the first column's value.
    std::map<std::string, std::string> cells;
    // One value per header column, in column order (duplicate and empty keys included).
    std::vector<std::string> ordered;

    // The cell under `key`, or the empty text.
    const std::string& operator[](const std::string& key) const;
    bool operator==(const Row&) const = default;
};

// The rows of a decoded (UTF-8) table, in line order; the first line is the header.
std::vector<Row> parse(std::string_view text);

// The lines of a text: CR LF, lone CR and lone LF all end a line; empty lines are kept.
std::vector<std::string> lines(std::string_view text);

// The pieces between separators, empty ones kept (no quoting).
std::vector<std::string_view> split(std::string_view text, char separator);

// A header cell as a key: cleaned, lower-cased, only letters and numbers kept.
std::string headerKey(std::string_view cell);

// Carriage returns removed anywhere, then spaces, tabs and double quotes at both ends.
std::string cleanCell(std::string_view cell);

// A path inside a partition in canonical relative form: "/" separators, no leading, trailing or
// doubled "/". A "SYS:"-style prefix is kept as it is.
std::string normalizeRelativePath(std::string_view path);

// Whether a ","-separated list names `version`, compared by major.minor ("3.1" matches "3.1.4").
bool versionListMatches(std::string_view list, std::string_view version);

} // namespace BuildKit::IconCSV
