#pragma once

#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

struct IFFChunk {
    std::string id;
    Bytes data;
};

struct IFFForm {
    std::string formType;
    std::vector<IFFChunk> chunks;

    // The first chunk with this id.
    const IFFChunk* chunk(const std::string& id) const;
};

// Splits one IFF FORM into its chunks. A damaged or truncated chunk ends the list; chunks are
// not nested. Never reads outside the data.
struct IFFParser {
    static std::optional<IFFForm> parse(ByteView data);
};

// A 4-byte id of printable ASCII at `at`, or nothing.
std::optional<std::string> iffIdAt(ByteView data, size_t at);

} // namespace DiskKit
