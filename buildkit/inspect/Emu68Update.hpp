#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buildkit/model/HardwareCatalogues.hpp"
#include "diskkit/device/ByteFields.hpp"

namespace BuildKit::Emu68Update {

// True when `a` precedes `b`: the first differing element decides, and a proper prefix comes
// first. Equal lists are not less.
bool versionLess(const std::vector<int64_t>& a, const std::vector<int64_t>& b);

// True for tags of the Emu68 1.1 line and later ("v1.1-alpha.1", "v2.0"); false for "v1.0.5" and
// for tags without the leading "v".
bool isV11(const std::string& tag);

// A release tag we accept from outside (release documents, the cache, a card): it goes into
// addresses, cache keys and files on the card, so it must be one short plain word:
// [A-Za-z0-9][A-Za-z0-9._+-]{0,63} without "..".
bool isValidTag(std::string_view tag);

// Major, minor, patch, suffix grade (alpha 0, beta 1, rc 2, none 3) and suffix number. Numbers
// too large for 64 bits saturate.
std::vector<int64_t> tagSortKey(std::string_view tag);
bool isNewer(std::string_view tag, std::string_view than);

// "v1.0.5" from "Emu68 1.0.5 (…)", or nothing.
std::optional<std::string> tag(std::string_view fromIdString);
// The 80-byte window of an uncompressed kernel that names its version, or nothing.
std::optional<std::string> idString(DiskKit::ByteView inKernel);

// The board a config.txt is set up for, when its lines tell.
std::optional<PiStormBoard> detectBoard(std::string_view configTxt);

// "1.5" from a VideoCore.card driver that holds "VideoCore 1.5 …", or nothing.
std::optional<std::string> videoCoreVersion(DiskKit::ByteView card);

} // namespace BuildKit::Emu68Update
