#pragma once

#include <string>
#include <variant>

#include "diskkit/device/ByteFields.hpp"
#include "diskkit/formats/PreviewBitmap.hpp"

namespace DiskKit {

// What a preview shows for one file.
struct PreviewResult {
    enum class Kind { bitmap, text, hex, unsupported };

    Kind kind = Kind::unsupported;
    PreviewBitmap bitmap; // kind bitmap
    std::string text;     // kind text, UTF-8
    Bytes hex;            // kind hex: all of the file's bytes

    static PreviewResult ofBitmap(PreviewBitmap b) { return {Kind::bitmap, std::move(b), {}, {}}; }
    static PreviewResult ofText(std::string t) { return {Kind::text, {}, std::move(t), {}}; }
    static PreviewResult ofHex(Bytes b) { return {Kind::hex, {}, {}, std::move(b)}; }
    static PreviewResult unsupported() { return {}; }
};

// Picks picture, text or hex dump for a file's bytes; the choice depends on the bytes alone.
// Never fails, whatever the file holds.
struct AmigaPreviewRenderer {
    static PreviewResult render(const std::string& name, ByteView data);
};

} // namespace DiskKit
