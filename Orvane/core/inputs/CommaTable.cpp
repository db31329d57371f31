/*
 * Cuts comma-separated text into checked rows in one pass: each line that is neither blank nor a
 * comment goes through splitFields, the first of them must equal the header, and the later ones
 * must have its width. Commas have no escape here, so a field cannot contain one even inside
 * quotes. Row errors carry the line number through commaTableError; text without a header has no
 * line to blame and names only the table.
 */
#include "Orvane/core/inputs/CommaTable.hpp"

namespace OrvaneCore {

namespace {

// Empty fields are kept, so "a,,b," gives "a", "", "b" and "", and a trailing comma changes the
// width.
std::vector<std::string> splitFields(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = line.find(',', start);
        fields.emplace_back(line.substr(start, comma == std::string_view::npos ? line.npos : comma - start));
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

} // namespace

std::runtime_error commaTableError(const std::string& table, int lineNumber, const std::string& why) {
    return std::runtime_error(table + ", line " + std::to_string(lineNumber) + ": " + why);
}

std::vector<CommaTableRow> readCommaTable(std::string_view text, const std::vector<std::string>& header,
                                          const std::string& table) {
    std::vector<CommaTableRow> rows;
    bool headerSeen = false;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank lines and comments are skipped, so errors give the line's place in
        // the whole text.
        ++lineNumber;
        // With CRLF text the last field would otherwise keep the "\r", and the header comparison
        // would fail.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        auto fields = splitFields(line);
        if (!headerSeen) {
            // Exact comparison: order, case and spaces around a name all count.
            if (fields != header) {
                std::string names;
                for (const auto& name : header)
                    names += (names.empty() ? "" : ",") + name;
                throw commaTableError(table, lineNumber, "header is not " + names);
            }
            headerSeen = true;
            continue;
        }
        if (fields.size() != header.size())
            throw commaTableError(table, lineNumber,
                                  "expected " + std::to_string(header.size()) + " fields, found " +
                                      std::to_string(fields.size()));
        rows.push_back({lineNumber, std::move(fields)});
    }
    if (!headerSeen)
        throw std::runtime_error(table + " has no header");
    return rows;
}

bool isLowerHex(const std::string& text, size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace OrvaneCore
