#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace OrvaneCore {

// The tables the program ships as comma-separated text: a header line, then one row per line;
// blank lines and lines beginning "#" are skipped, so a table can say where its values come from.
struct CommaTableRow {
    int lineNumber = 0;
    std::vector<std::string> fields;
};

// The data rows, each with exactly the header's number of fields. A missing or different header or
// a row of another width throws std::runtime_error, named after `table` and the line.
std::vector<CommaTableRow> readCommaTable(std::string_view text, const std::vector<std::string>& header,
                                          const std::string& table);

// "<table>, line <n>: <why>", for the checks a table makes of its own fields.
std::runtime_error commaTableError(const std::string& table, int lineNumber, const std::string& why);

// Exactly `length` digits 0-9 and a-f.
bool isLowerHex(const std::string& text, size_t length);

} // namespace OrvaneCore
