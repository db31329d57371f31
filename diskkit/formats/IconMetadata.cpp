/*
 * Reads an icon's type, position, stack size, default tool and tool types, and supplies the header
 * check and image size sum that the image decoder also uses. The parser takes fixed fields from
 * the header, then moves one cursor over the optional parts in file order, since a part's position
 * depends on those before it. Damage after the header ends or thins the result rather than
 * discarding it.
 */
#include "diskkit/formats/IconMetadata.hpp"

#include "diskkit/device/AmigaText.hpp"

namespace DiskKit {

namespace L = DiskObjectLayout;

// The length test comes first and also covers the header fields callers read once this returns
// true.
bool hasIconMagic(ByteView data) {
    return data.size() >= L::headerSize && readBE16(data, L::magic) == L::magicValue;
}

// Includes the image header. A 17x10 image of depth 2 has 4-byte rows, so 4 * 10 * 2 = 80 bytes
// follow that header.
uint64_t planarImageSize(uint32_t width, uint32_t height, uint32_t depth) {
    const uint64_t rowBytes = ((uint64_t(width) + 15) / 16) * 2;
    return L::imageHeaderSize + rowBytes * height * depth;
}

// The range check keeps the cast to the enumerators' values; 0 and 9 give nothing.
std::optional<IconMetadata::IconType> iconTypeFromRaw(uint8_t raw) {
    if (raw < 1 || raw > 8)
        return std::nullopt;
    return IconMetadata::IconType(raw);
}

uint8_t rawValue(IconMetadata::IconType type) {
    return uint8_t(type);
}

const char* displayName(IconMetadata::IconType type) {
    switch (type) {
    case IconMetadata::IconType::disk:
        return "Disk";
    case IconMetadata::IconType::drawer:
        return "Drawer";
    case IconMetadata::IconType::tool:
        return "Tool";
    case IconMetadata::IconType::project:
        return "Project";
    case IconMetadata::IconType::garbage:
        return "Trashcan";
    case IconMetadata::IconType::device:
        return "Device";
    case IconMetadata::IconType::kick:
        return "Kickstart";
    case IconMetadata::IconType::appIcon:
        return "AppIcon";
    }
    return "";
}

namespace {

constexpr uint32_t maxStringLength = 4096;
// Counts the closing slot too, so at most 256 strings are read.
constexpr uint32_t maxToolTypeSlots = 257;

// Reads one length-prefixed Latin-1 string; the cursor moves past the length word even when
// the string itself is refused, as later parts are then read from there.
std::optional<std::string> readIconString(ByteView data, size_t& cursor) {
    // The cursor must not be past the end, or this subtraction wraps.
    if (data.size() - cursor < 4)
        return std::nullopt;
    const uint32_t length = readBE32(data, cursor);
    cursor += 4;
    if (length == 0 || length > maxStringLength || length > data.size() - cursor)
        return std::nullopt;
    ByteView bytes = data.subspan(cursor, length);
    cursor += length;
    // Text stops at the first NUL, while the cursor has already moved by the full stored length.
    size_t end = 0;
    while (end < bytes.size() && bytes[end] != 0)
        ++end;
    return latin1ToUtf8(bytes.first(end));
}

// Moves the cursor only on success.
bool skipImage(ByteView data, size_t& cursor) {
    if (data.size() - cursor < L::imageHeaderSize)
        return false;
    const uint32_t width = readBE16(data, cursor + 4);
    const uint32_t height = readBE16(data, cursor + 6);
    const uint32_t depth = readBE16(data, cursor + 8);
    if (width < 1 || width > 4096 || height < 1 || height > 4096 || depth < 1 || depth > 8)
        return false;
    const uint64_t size = planarImageSize(width, height, depth);
    if (size > data.size() - cursor)
        return false;
    cursor += size_t(size);
    return true;
}

} // namespace

std::optional<IconMetadata> IconMetadataParser::parse(ByteView data) {
    if (!hasIconMagic(data))
        return std::nullopt;
    IconMetadata meta;
    meta.type = iconTypeFromRaw(data[L::iconType]);
    meta.stackSize = readBE32(data, L::stackSize);
    meta.currentX = int32_t(readBE32(data, L::currentX));
    meta.currentY = int32_t(readBE32(data, L::currentY));
    meta.hasDrawerData = readBE32(data, L::drawerDataPointer) != 0;

    size_t cursor = meta.hasDrawerData ? L::headerSize + L::drawerDataSize : L::headerSize;
    if (cursor > data.size())
        return meta;
    for (size_t pointer : {L::normalImagePointer, L::selectedImagePointer}) {
        // An image that can't be measured hides where the next part starts, so parsing stops with
        // what it has.
        if (readBE32(data, pointer) != 0 && !skipImage(data, cursor))
            return meta;
    }
    if (readBE32(data, L::defaultToolPointer) != 0)
        meta.defaultTool = readIconString(data, cursor);
    if (readBE32(data, L::toolTypesPointer) != 0 && data.size() - cursor >= 4) {
        const uint32_t count = readBE32(data, cursor);
        cursor += 4;
        // The count word holds four bytes per slot plus a closing one: 12 gives 3 - 1 = 2 strings.
        // Below 4 the subtraction would wrap, hence the separate case.
        const uint32_t strings = count < 4 ? 0 : std::min(count / 4, maxToolTypeSlots) - 1;
        for (uint32_t i = 0; i < strings; ++i) {
            auto text = readIconString(data, cursor);
            // A refused string, an empty one included, ends the list; earlier ones are kept.
            if (!text)
                break;
            meta.toolTypes.push_back(std::move(*text));
        }
    }
    return meta;
}

} // namespace DiskKit
