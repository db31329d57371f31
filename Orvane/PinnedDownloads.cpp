/*
 * Turns a three-column CSV, embedded in the program as a Qt resource, into rows and finds digests
 * in them by file name. Text is cut into lines, then into fields, and one bad row throws, so a
 * caller gets the whole table or an exception. The embedded table is parsed on first use and
 * shared afterwards, while lookups take the table as an argument and so work on any parsed one.
 */
#include "Orvane/PinnedDownloads.hpp"

#include <QFile>
#include <stdexcept>

namespace OrvaneCore::PinnedDownloads {

namespace {

// Every comma separates, as there is no quoting. Empty fields are kept: "a,,b" gives three fields
// and "a," gives two, the last one empty.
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

bool isLowerHex(const std::string& s, size_t length) {
    return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

std::vector<PinnedDownload> parseCSV(std::string_view text) {
    static const std::vector<std::string> header = {"name", "sha256", "source"};
    std::vector<PinnedDownload> rows;
    bool headerSeen = false;
    int lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Without a final newline this lands past the end of the text, which stops the loop.
        start = end + 1;
        // Counted before blank and comment lines are skipped, so errors give the line's real
        // position in the text.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const auto fail = [&](const std::string& why) {
            return std::runtime_error("pinned downloads table, line " + std::to_string(lineNumber) + ": " +
                                      why);
        };
        const auto fields = splitFields(line);
        if (!headerSeen) {
            if (fields != header)
                throw fail("header is not name,sha256,source");
            headerSeen = true;
            continue;
        }
        if (fields.size() != header.size())
            throw fail("expected 3 fields, found " + std::to_string(fields.size()));
        if (fields[0].empty())
            throw fail("row names no file");
        if (!isLowerHex(fields[1], 64))
            throw fail("digest is not 64 lower-case hex digits");
        if (fields[2].empty())
            throw fail("row names no source");
        rows.push_back({fields[0], fields[1], fields[2]});
    }
    if (!headerSeen)
        throw std::runtime_error("pinned downloads table has no header");
    return rows;
}

const std::vector<PinnedDownload>& shipped() {
    // Initialised once, even with several threads calling. If the lambda throws, the next call
    // tries again.
    static const std::vector<PinnedDownload> table = [] {
        QFile file(QStringLiteral(":/PinnedDownloads.csv"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::logic_error("the pinned downloads table is not compiled in");
        const QByteArray bytes = file.readAll();
        return parseCSV(std::string_view(bytes.constData(), size_t(bytes.size())));
    }();
    return table;
}

// Several rows may share a name: their digests all come back in table order, and an unknown name
// gives an empty list.
std::vector<std::string> digestsFor(const std::vector<PinnedDownload>& pins, const std::string& name) {
    std::vector<std::string> digests;
    for (const auto& pin : pins)
        if (pin.name == name)
            digests.push_back(pin.sha256);
    return digests;
}

} // namespace OrvaneCore::PinnedDownloads
