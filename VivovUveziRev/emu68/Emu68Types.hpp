#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VivovUveziRev {

// Which release a card follows: the newest stable release or the newest prerelease.
enum class Emu68Channel { stable, prerelease };

// Layout of the boot bundle: v1 is the 1.0 bundle (plain kernels, options in cmdline.txt), v2
// the 1.1 bundle (gzip kernels, options in config.txt, its own VideoCore.card).
enum class Emu68Format { v1, v2 };

std::string_view rawValue(Emu68Channel channel);
std::string_view rawValue(Emu68Format format);
// Exact, case-sensitive raw values; anything else is none.
std::optional<Emu68Channel> emu68ChannelFromRaw(std::string_view raw);
std::optional<Emu68Format> emu68FormatFromRaw(std::string_view raw);

} // namespace VivovUveziRev
