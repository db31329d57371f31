/*
 * Splits a FORM into a flat list of chunks, each with its own copy of the payload, so the result
 * does not depend on the input staying alive.
 */
#include "diskkit/formats/IffParser.hpp"

namespace DiskKit {

// The pointer refers into chunks and is valid only while that list is unchanged.
const IFFChunk* IFFForm::chunk(const std::string& id) const {
    for (const auto& c : chunks) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

std::optional<std::string> iffIdAt(ByteView data, size_t at) {
    // Testing the offset first keeps the subtraction from wrapping.
    if (at > data.size() || data.size() - at < 4)
        return std::nullopt;
    std::string id;
    for (size_t i = 0; i < 4; ++i) {
        const uint8_t b = data[at + i];
        if (b < 0x20 || b > 0x7E)
            return std::nullopt;
        id.push_back(char(b));
    }
    return id;
}

std::optional<IFFForm> IFFParser::parse(ByteView data) {
    if (data.size() < 12 || iffIdAt(data, 0) != "FORM")
        return std::nullopt;
    const uint64_t formSize = readBE32(data, 4);
    // The size includes the 4-byte form type, so 4 or less leaves no room for chunks.
    const uint64_t formEnd = formSize > 4 ? std::min<uint64_t>(formSize + 8, data.size()) : 12;
    auto formType = iffIdAt(data, 8);
    if (!formType)
        return std::nullopt;
    IFFForm form{*formType, {}};
    uint64_t r = 12;
    while (r + 8 <= formEnd) {
        auto id = iffIdAt(data, size_t(r));
        if (!id)
            break;
        const uint64_t size = readBE32(data, size_t(r) + 4);
        if (r + 8 + size > data.size())
            break;
        const auto* begin = data.data() + r + 8;
        form.chunks.push_back({*id, Bytes(begin, begin + size)});
        r += 8 + size + (size & 1);
    }
    return form;
}

} // namespace DiskKit
