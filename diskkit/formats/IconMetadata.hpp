#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Offsets of the classic Workbench DiskObject (".info") header that several readers and editors
// interpret. Everything else in the header is carried unchanged.
namespace DiskObjectLayout {
inline constexpr size_t headerSize = 78;
inline constexpr size_t drawerDataSize = 56;
inline constexpr size_t imageHeaderSize = 20;
inline constexpr size_t magic = 0;
inline constexpr size_t normalImagePointer = 22;
inline constexpr size_t selectedImagePointer = 26;
inline constexpr size_t iconType = 48;
inline constexpr size_t defaultToolPointer = 50;
inline constexpr size_t toolTypesPointer = 54;
inline constexpr size_t currentX = 58;
inline constexpr size_t currentY = 62;
inline constexpr size_t drawerDataPointer = 66;
inline constexpr size_t toolWindowPointer = 70;
inline constexpr size_t stackSize = 74;
inline constexpr uint16_t magicValue = 0xE310;
} // namespace DiskObjectLayout

// True when the bytes hold a full DiskObject header with the icon magic.
bool hasIconMagic(ByteView data);

// Byte count of a planar image with its 20-byte header.
uint64_t planarImageSize(uint32_t width, uint32_t height, uint32_t depth);

struct IconMetadata {
    enum class IconType : uint8_t {
        disk = 1,
        drawer = 2,
        tool = 3,
        project = 4,
        garbage = 5,
        device = 6,
        kick = 7,
        appIcon = 8,
    };

    std::optional<IconType> type;
    std::optional<std::string> defaultTool;
    std::vector<std::string> toolTypes;
    int64_t stackSize = 0;
    int32_t currentX = 0;
    int32_t currentY = 0;
    bool hasDrawerData = false;

    bool operator==(const IconMetadata&) const = default;
};

std::optional<IconMetadata::IconType> iconTypeFromRaw(uint8_t raw);
uint8_t rawValue(IconMetadata::IconType type);
const char* displayName(IconMetadata::IconType type);

// Tolerant reader of a ".info" file: nothing when the bytes are no icon; damaged variable parts
// only drop the default tool or the tool types. Never reads outside the data.
struct IconMetadataParser {
    static std::optional<IconMetadata> parse(ByteView data);
};

} // namespace DiskKit
