/*
 * Maps the Emu68 channel and format to their text names and back, with no value for text that is
 * not an exact, lower-case match.
 */
#include "VivovUveziRev/emu68/Emu68Types.hpp"

namespace VivovUveziRev {

std::string_view rawValue(Emu68Channel channel) {
    return channel == Emu68Channel::stable ? "stable" : "prerelease";
}

// These names must stay equal to those in the format's EnumTable and in emu68FormatFromRaw().
std::string_view rawValue(Emu68Format format) {
    return format == Emu68Format::v1 ? "v1" : "v2";
}

std::optional<Emu68Channel> emu68ChannelFromRaw(std::string_view raw) {
    if (raw == "stable")
        return Emu68Channel::stable;
    if (raw == "prerelease")
        return Emu68Channel::prerelease;
    return std::nullopt;
}

std::optional<Emu68Format> emu68FormatFromRaw(std::string_view raw) {
    if (raw == "v1")
        return Emu68Format::v1;
    if (raw == "v2")
        return Emu68Format::v2;
    return std::nullopt;
}

} // namespace VivovUveziRev
