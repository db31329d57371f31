/*
 * Writes an Emu68 record as key=value lines and reads such lines back. Reading first gathers all
 * fields into a map, then checks them together, so line order does not matter and unknown keys are
 * ignored. A record is returned whole or not at all.
 */
#include "buildkit/inspect/Emu68Record.hpp"

#include <map>
#include <vector>

#include "buildkit/inspect/Emu68Text.hpp"
#include "buildkit/inspect/Utf8Text.hpp"

namespace BuildKit {

using Emu68Text::trimBlanks;

std::string Emu68Record::text() const {
    std::string out = "tag=" + tag + "\nchannel=" + rawString(channel) + "\nboard=" + rawString(board) +
                      "\nformat=" + rawString(format) + "\n";
    if (videoCore)
        out += "videocore=" + *videoCore + "\n";
    return out;
}

std::optional<Emu68Record> Emu68Record::parseFields(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    for (const auto raw : Emu68Text::nonEmptyLines(text)) {
        const auto line = trimBlanks(raw);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
            continue;
        // Only the key is lowercased: "TAG=v1.0.5" is found as "tag", while its value keeps its
        // case.
        const std::string key = lowercasedText(std::string(line.substr(0, equals)));
        // The value is the first non-empty piece between "#" signs: a trailing comment goes.
        std::string_view rest = line.substr(equals + 1);
        std::string_view value;
        while (!rest.empty()) {
            const size_t hash = rest.find('#');
            const auto piece = rest.substr(0, hash);
            if (!piece.empty()) {
                // The first non-empty piece ends the search even if trimming empties it:
                // "#v1.0.5#note" gives "v1.0.5", but " #note" gives an empty value.
                value = trimBlanks(piece);
                break;
            }
            if (hash == std::string_view::npos)
                break;
            rest.remove_prefix(hash + 1);
        }
        // A repeated key overwrites the earlier one, so the last line counts.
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
    if (!tag || tag->empty() || !channel || !board || !format)
        return std::nullopt;
    const auto c = fromRawValue<Emu68Channel>(*channel);
    const auto b = fromRawValue<PiStormBoard>(*board);
    const auto f = fromRawValue<Emu68Format>(*format);
    if (!c || !b || !f)
        return std::nullopt;
    Emu68Record record{*tag, *c, *b, *f, std::nullopt};
    // Optional: without this line the record is still valid, and an empty value is kept as an
    // empty string, not as nullopt.
    if (const auto* videoCore = field("videocore"))
        record.videoCore = *videoCore;
    return record;
}

} // namespace BuildKit
