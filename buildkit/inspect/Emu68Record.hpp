#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "buildkit/model/Emu68Types.hpp"
#include "buildkit/model/HardwareCatalogues.hpp"

namespace BuildKit {

// What a card says about the Emu68 release installed on it, kept as a small key=value text on
// its bootable Amiga partition.
struct Emu68Record {
    std::string tag;
    Emu68Channel channel = Emu68Channel::stable;
    PiStormBoard board = PiStormBoard::pistorm32lite;
    Emu68Format format = Emu68Format::v1;
    std::optional<std::string> videoCore;

    static constexpr const char* path = "Tools/Orvane/db/emu68.txt";

    // "tag=…\nchannel=…\nboard=…\nformat=…\n", then "videocore=…\n" when known.
    std::string text() const;
    // None unless the text names a tag and valid channel, board and format.
    static std::optional<Emu68Record> parseFields(std::string_view text);
    static std::optional<Emu68Record> parse(std::string_view text) { return parseFields(text); }

    bool operator==(const Emu68Record&) const = default;
};

} // namespace BuildKit
