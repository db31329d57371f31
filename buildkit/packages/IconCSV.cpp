/*
 * Turns semicolon-separated text into rows addressable by normalised header key, and supplies
 * matching helpers for paths and version lists. Parsing runs in stages: line endings are unified,
 * the first line becomes the keys, and each later non-empty line is cut into cleaned cells. The
 * splitter underlies line, cell and version handling alike. No state is kept between calls.
 */
#include "buildkit/packages/IconCSV.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "buildkit/model/TextTrim.hpp"

namespace BuildKit::IconCSV {

// Always yields at least one piece, even for empty text, and keeps empty pieces: "a;;b" gives "a",
// "", "b". The views borrow from the input, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::vector<std::string> lines(std::string_view text) {
    std::string unified;
    unified.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            unified.push_back('\n');
            // Consumes the second half of a CR LF pair, so "a\r\nb\rc" becomes three lines with no
            // blank one between.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            unified.push_back(text[i]);
        }
    }
    std::vector<std::string> out;
    for (std::string_view line : split(unified, '\n'))
        out.emplace_back(line);
    return out;
}

namespace {

// Copies the text with each occurrence replaced, in one pass, rather than moving the rest of the
// text along at every one. `from` is never empty.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    size_t start = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start).append(to);
        // Resumes after the match in the source, so inserted text is never searched again.
        start = at + from.size();
    }
    out.append(text, start);
    text = std::move(out);
}

std::string shortVersion(std::string_view version) {
    const auto pieces = split(version, '.');
    if (pieces.size() < 2)
        return std::string(version);
    return std::string(pieces[0]) + "." + std::string(pieces[1]);
}

} // namespace

const std::string& Row::operator[](const std::string& key) const {
    // Static because the function returns a reference, which must stay valid when the key is
    // absent.
    static const std::string empty;
    const auto it = cells.find(key);
    return it == cells.end() ? empty : it->second;
}

std::string cleanCell(std::string_view cell) {
    std::string text;
    text.reserve(cell.size());
    for (char c : cell)
        if (c != '\r')
            text.push_back(c);
    // Only outer quotes and blanks go; those inside the cell stay.
    auto trimmable = [](char c) { return c == ' ' || c == '\t' || c == '"'; };
    size_t begin = 0, end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

std::string headerKey(std::string_view cell) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(cleanCell(cell));
    // The root locale keeps keys independent of the host's language, such as Turkish casing of I.
    text.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        // Keeps letters, marks and numbers only, so "Icon Name (2)" becomes "iconname2"; a leading
        // byte order mark drops out too.
        if ((U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0)
            kept.append(c);
        i += U16_LENGTH(c);
    }
    std::string key;
    kept.toUTF8String(key);
    return key;
}

std::vector<Row> parse(std::string_view text) {
    const auto lines = IconCSV::lines(text);
    std::vector<std::string> keys;
    // The front line exists even for empty text, because splitting never returns an empty list.
    for (std::string_view cell : split(lines.front(), ';'))
        keys.push_back(headerKey(cell));

    std::vector<Row> rows;
    for (size_t l = 1; l < lines.size(); ++l) {
        if (lines[l].empty())
            continue;
        const auto pieces = split(lines[l], ';');
        Row row;
        row.ordered.reserve(keys.size());
        for (size_t column = 0; column < keys.size(); ++column) {
            // Short rows are padded with empty values, and pieces beyond the header's columns are
            // ignored.
            std::string value = column < pieces.size() ? cleanCell(pieces[column]) : std::string();
            row.cells.emplace(keys[column], value); // keeps the first column of a key
            row.ordered.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string normalizeRelativePath(std::string_view path) {
    std::string text(path);
    replaceAll(text, "\\", "/");
    text = trimmed(text, TrimSet::spaces);
    if (text.starts_with("./"))
        text.erase(0, 2);
    size_t leading = 0;
    while (leading < text.size() && text[leading] == '/')
        ++leading;
    text.erase(0, leading);
    // One pass can leave new pairs: "a////b" becomes "a//b", then "a/b".
    while (text.find("//") != std::string::npos)
        replaceAll(text, "//", "/");
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

bool versionListMatches(std::string_view list, std::string_view version) {
    const std::string versionShort = shortVersion(version);
    for (std::string_view piece : split(list, ',')) {
        const std::string entry = cleanCell(piece);
        // Compares at most two components: "3.1.4" matches entries "3.1" and "3.1.2", while "3"
        // does not match "3.1".
        if (entry == version || entry == versionShort || shortVersion(entry) == versionShort)
            return true;
    }
    return false;
}

} // namespace BuildKit::IconCSV
