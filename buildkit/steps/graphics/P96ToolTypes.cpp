/*
 * Turns the decoded text of a tool-type file into the list of tool types to put on an icon. The
 * first line alone decides the path: without a ";" the text is a plain list, otherwise it is
 * parsed as a table and one value is taken from each row. P96InstallStep::applyMonitorToolTypes
 * filters the result and adds the board line, so the order of the file is kept.
 */
#include "buildkit/steps/graphics/P96InstallStep.hpp"

#include <algorithm>
#include <array>

#include "buildkit/model/TextTrim.hpp"
#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/steps/HostScript.hpp"

namespace BuildKit {

namespace {

// The tool-type column of a table, in the order the keys are tried.
constexpr std::array<const char*, 4> toolTypeColumnKeys = {"newvalue", "newtooltype", "value", "tooltype"};

std::vector<std::string> plainToolTypes(const std::vector<std::string>& lines) {
    std::vector<std::string> toolTypes;
    for (const auto& line : lines) {
        const std::string test = trimmed(line, TrimSet::spaces);
        if (test.empty() || test.starts_with("#") || test.starts_with(";"))
            continue;
        toolTypes.push_back(line);
    }
    return toolTypes;
}

// The first key the row has wins, even when its cell is empty: the first column is no fallback
// then, and the caller drops the row.
std::string toolTypeOfRow(const IconCSV::Row& row) {
    for (const char* key : toolTypeColumnKeys)
        if (const auto it = row.cells.find(key); it != row.cells.end())
            return it->second;
    return row.ordered.empty() ? std::string() : row.ordered.front();
}

} // namespace

std::vector<std::string> P96InstallStep::readToolTypeTable(const std::string& input) {
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    // A byte order mark left in place would become part of the first tool type or of the first
    // header name.
    const std::string text = input.starts_with(byteOrderMark) ? input.substr(byteOrderMark.size()) : input;
    const auto lines = splitScriptLines(withLFLineEnds(text));
    const std::string firstLine = lines.empty() ? std::string() : lines.front();
    if (firstLine.find(';') == std::string::npos)
        return plainToolTypes(lines);

    const auto rows = IconCSV::parse(text);
    std::vector<std::string> toolTypes;
    const bool columnMode =
        !rows.empty() && std::any_of(toolTypeColumnKeys.begin(), toolTypeColumnKeys.end(),
                                     [&](const char* key) { return rows.front().cells.contains(key); });
    if (!columnMode) {
        // Without a tool-type column the first line is data too.
        size_t start = 0;
        // Finds the first non-empty field of the line: ";;A=1;x" gives empty fields at 0 and 1,
        // then "A=1". Without a further ";" the search result is cut to the line length, which
        // ends the last field.
        while (start <= firstLine.size()) {
            const size_t end = std::min(firstLine.find(';', start), firstLine.size());
            if (end > start) {
                const std::string first = IconCSV::cleanCell(firstLine.substr(start, end - start));
                if (!first.empty())
                    toolTypes.push_back(first);
                break;
            }
            start = end + 1;
        }
    }
    for (const auto& row : rows)
        if (std::string value = toolTypeOfRow(row); !value.empty())
            toolTypes.push_back(std::move(value));
    return toolTypes;
}

} // namespace BuildKit
