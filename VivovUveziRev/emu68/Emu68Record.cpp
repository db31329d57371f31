/*
 * Writes an Emu68 record as short key=value text and reads such text back. Reading cuts the text
 * into lines, gathers the fields in a map, and builds a record only when the four required fields
 * are present and their values are known. The helpers hand out views into the caller's text, so
 * keys and values are copied into strings before they are stored.
 */
#include "VivovUveziRev/emu68/Emu68Record.hpp"

#include <map>
#include <vector>

#include "VivovUveziRev/inspect/Utf8Text.hpp"

namespace VivovUveziRev {

namespace {

// Pieces between line breaks (LF, CR, VT, FF, NEL, LS, PS), empty ones dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // Ends the current piece at `end` and starts the next one past the break. In "a\r\n\r\nb" the
    // first break yields "a"; at the other three `end` equals `start`, so nothing is added.
    const auto cut = [&](size_t end, size_t breakLength) {
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + breakLength;
    };
    for (size_t i = 0; i < text.size();) {
        // Plain char may be signed, and a byte such as 0xC2 would then be negative and never equal
        // the constants below.
        const auto c = static_cast<unsigned char>(text[i]);
        size_t breakLength = 0;
        if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C)
            breakLength = 1;
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            breakLength = 2;
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                  static_cast<unsigned char>(text[i + 2]) == 0xA9))
            breakLength = 3;
        if (breakLength) {
            cut(i, breakLength);
            i += breakLength;
        } else {
            ++i;
        }
    }
    // The last line may have no break after it.
    cut(text.size(), 0);
    return out;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string Emu68Record::text() const {
    std::string out = "tag=" + tag + "\nchannel=" + rawString(channel) + "\nboard=" + rawString(board) +
                      "\nformat=" + rawString(format) + "\n";
    if (videoCore)
        out += "videocore=" + *videoCore + "\n";
    return out;
}

std::optional<Emu68Record> Emu68Record::parseFields(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    for (const auto raw : lines(text)) {
        // Trimming comes first so that an indented "#" still marks a comment line.
        const auto line = trimBlanks(raw);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        const std::string key = lowercasedText(std::string(line.substr(0, equals)));
        // The value is the first non-empty piece between "#" signs: a trailing comment goes.
        std::string_view rest = line.substr(equals + 1);
        std::string_view value;
        // For "v1 # note" the first piece is "v1 ", trimmed to "v1". A piece of blanks alone also
        // ends the search and leaves the value empty.
        while (!rest.empty()) {
            const size_t hash = rest.find('#');
            const auto piece = rest.substr(0, hash);
            if (!piece.empty()) {
                value = trimBlanks(piece);
                break;
            }
            if (hash == std::string_view::npos)
                break;
            rest.remove_prefix(hash + 1);
        }
        // A key given twice keeps its last value; unknown keys are stored but never asked for.
        fields[key] = std::string(value);
    }
    const auto field = [&](std::string_view key) -> const std::string* {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    };
    const auto* tag = field("tag");
    const auto* channel = field("channel");
    const auto* board = field("board");
    const auto* format = field("format");
    // An empty tag counts as missing, since no later check would catch it; the other three are
    // checked by their raw value lookups.
    if (!tag || tag->empty() || !channel || !board || !format)
        return std::nullopt;
    const auto c = fromRawValue<Emu68Channel>(*channel);
    const auto b = fromRawValue<PiStormBoard>(*board);
    const auto f = fromRawValue<Emu68Format>(*format);
    if (!c || !b || !f)
        return std::nullopt;
    Emu68Record record{*tag, *c, *b, *f, std::nullopt};
    // Optional: without the key the member stays unset, and text() then writes no line for it.
    if (const auto* videoCore = field("videocore"))
        record.videoCore = *videoCore;
    return record;
}

} // namespace VivovUveziRev
