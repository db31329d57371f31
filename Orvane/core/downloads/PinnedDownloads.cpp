/*
 * Turns the compiled-in CSV into name, digest and source rows, checks each row, and looks digests
 * up by file name. One bad row fails the whole parse, so callers never get a partial table.
 */
#include "Orvane/core/downloads/PinnedDownloads.hpp"

#include <QFile>
#include <stdexcept>

#include "Orvane/core/inputs/CommaTable.hpp"

namespace OrvaneCore::PinnedDownloads {

std::vector<PinnedDownload> parseCSV(std::string_view text) {
    static const std::string table = "pinned downloads table";
    std::vector<PinnedDownload> rows;
    for (const auto& [lineNumber, fields] : readCommaTable(text, {"name", "sha256", "source"}, table)) {
        // The indexes follow the column order passed to readCommaTable above.
        if (fields[0].empty())
            throw commaTableError(table, lineNumber, "row names no file");
        if (!isLowerHex(fields[1], 64))
            throw commaTableError(table, lineNumber, "digest is not 64 lower-case hex digits");
        if (fields[2].empty())
            throw commaTableError(table, lineNumber, "row names no source");
        rows.push_back({fields[0], fields[1], fields[2]});
    }
    return rows;
}

const std::vector<PinnedDownload>& shipped() {
    // Parsed on the first call and shared afterwards; if parsing throws, the next call tries
    // again.
    static const std::vector<PinnedDownload> table = [] {
        QFile file(QStringLiteral(":/PinnedDownloads.csv"));
        if (!file.open(QIODevice::ReadOnly))
            throw std::logic_error("the pinned downloads table is not compiled in");
        const QByteArray bytes = file.readAll();
        // The view borrows `bytes`, which is enough because the rows hold their own strings.
        return parseCSV(std::string_view(bytes.constData(), size_t(bytes.size())));
    }();
    return table;
}

std::vector<std::string> digestsFor(const std::vector<PinnedDownload>& pins, const std::string& name) {
    std::vector<std::string> digests;
    // Names match exactly, and two rows for one name give two digests in table order.
    for (const auto& pin : pins)
        if (pin.name == name)
            digests.push_back(pin.sha256);
    return digests;
}

} // namespace OrvaneCore::PinnedDownloads
