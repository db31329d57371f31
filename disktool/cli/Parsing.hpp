#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/partitions/DiskBuilder.hpp"

namespace diskwright {

// Whole-text decimal: optional "+" or "-", then ASCII digits; the value must fit the type, and
// an unsigned type takes "-" only for zero. Nothing is trimmed.
std::optional<int64_t> parseInt64(const std::string& text);
std::optional<int32_t> parseInt32(const std::string& text);
std::optional<int16_t> parseInt16(const std::string& text);
std::optional<uint32_t> parseUInt32(const std::string& text);
std::optional<uint8_t> parseUInt8(const std::string& text);

// "DOS1", "DOS3", "DOS5", "DOS7", "PDS3" (any case) or a hexadecimal value with optional 0x.
std::optional<uint32_t> parseDosType(const std::string& text);

// name:dostype[:cyls[:boot[:pri[:fsblk]]]]. None for fewer than two fields, an empty name, a
// DOS type that does not parse, or a name holding "/" (AmigaDOS reads "/" and ":" in a device
// name as path separators, so such a partition could never be mounted or found by name).
std::optional<DiskKit::PartitionSpec> parsePartitionSpec(const std::string& text);

// "0x..." hexadecimal or plain decimal, unsigned 32-bit.
std::optional<uint32_t> parseHexOrDecimal(const std::string& text);

// "1.0 GiB (1.1 GB)" from one GiB up, "%.0f MiB" below.
std::string formatByteSize(int64_t bytes);

// The arguments of one command with its end of options taken out. "--" ends the options, as in
// other command-line tools: it is dropped (the first one only), and no argument after it is read
// as an option, so a host file named "-notes.txt" can be given as it is.
struct CommandArguments {
    std::vector<std::string> values;
    size_t operandsFrom = 0; // values from this index on are operands, whatever they start with

    bool mayBeOption(size_t i) const { return i < operandsFrom; }
};
CommandArguments splitAtEndOfOptions(const std::vector<std::string>& args);

// Pads on the right with spaces to `width` characters; never shortens.
std::string padRight(const std::string& text, size_t width);

} // namespace diskwright
