#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskkit/device/ByteFields.hpp"

namespace DiskKit {

// Edits of single things in a Workbench ".info" file on the host. Every edit reads the whole
// file, changes it in memory and replaces the file in one step, keeping its permission bits.
// Unreadable files, non-icons and failed writes are reported as ToolingError.
struct IconPatcher {
    struct DiskObjectOffsets {
        std::optional<size_t> toolTypesStart;
        std::optional<size_t> toolTypesEnd;
        std::optional<size_t> drawerDataStart;
        // Just after the classic parts (images, default tool, tool types, tool-window string):
        // where a colour-icon FORM may begin. Unknown when the tool-window string is damaged.
        std::optional<size_t> classicEnd;
    };

    struct UpdateSpec {
        std::optional<uint8_t> type;
        std::optional<int32_t> currentX;
        std::optional<int32_t> currentY;
        std::optional<int16_t> drawerX;
        std::optional<int16_t> drawerY;
        std::optional<int16_t> drawerWidth;
        std::optional<int16_t> drawerHeight;
    };

    struct BorderlessCounts {
        int64_t patched = 0;
        int64_t total = 0;
        // Icons that could not be read or written back.
        int64_t failed = 0;
    };

    static std::optional<DiskObjectOffsets> walkDiskObject(ByteView data);

    // True when the borderless flag was clear and has been set and written.
    static bool patchBorderless(const std::string& path);
    // The same on an icon's bytes in memory; false (and `data` unchanged) for what is no icon
    // with a colour image, or one already borderless.
    static bool setBorderless(Bytes& data);
    static BorderlessCounts patchBorderlessDir(const std::string& dir);
    static void patchStack(const std::string& path, uint32_t size);
    static void patchTypeDrawer(const std::string& path);
    static std::optional<std::pair<int32_t, int32_t>> iconPosition(const std::string& path);
    static uint16_t infoType(const std::string& path);
    static void setDefaultTool(const std::string& path, const std::optional<std::string>& tool);
    static void exportToolTypes(const std::string& infoPath, const std::string& outputPath);
    static void importToolTypes(const std::string& infoPath, const std::string& inputPath);
    static std::vector<std::string> update(const std::string& infoPath, const UpdateSpec& spec);

    // The offset of the borderless flag byte of the colour image's FACE chunk, found inside the
    // FORM ICON that follows the classic parts, or nothing.
    static std::optional<size_t> borderlessFlagOffset(ByteView data);
};

} // namespace DiskKit
