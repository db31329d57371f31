/*
 * Turns the semicolon-separated disk table into a map from device name to icon geometry, and
 * answers look-ups with built-in values as the fallback. loadDiskDefaults finds and decodes the
 * file and hands its text to parseDiskDefaults; geometryFor then consults the resulting map. A
 * caller without a loaded table can pass an empty one and get the built-in geometry.
 */
#include "buildkit/packages/DiskDefaults.hpp"

#include <vector>

#include "buildkit/packages/IconCSV.hpp"
#include "buildkit/packages/InputFileLookup.hpp"
#include "diskkit/device/AmigaText.hpp"
#include "diskkit/formats/HostFile.hpp"

namespace BuildKit::DiskIcons {

std::string headerKey(std::string_view cell) {
    return IconCSV::headerKey(cell);
}

DiskDefaults parseDiskDefaults(std::string_view text) {
    // The column of each key; a later header cell of the same key takes it over.
    std::map<std::string, size_t> column;
    const auto header = IconCSV::split(text.substr(0, text.find_first_of("\r\n")), ';');
    for (size_t i = 0; i < header.size(); ++i)
        column[headerKey(header[i])] = i;
    // The index comes from the header and is not checked against the row, so each parsed row must
    // hold a cell for every header column.
    const auto field = [&](const IconCSV::Row& row, const char* key) -> std::string {
        const auto it = column.find(key);
        return it == column.end() ? std::string() : row.ordered[it->second];
    };

    DiskDefaults table;
    for (const IconCSV::Row& row : IconCSV::parse(text)) {
        const std::string device = field(row, "devicename");
        if (device.empty())
            continue;
        table[device] = Geometry{field(row, "iconx"),   field(row, "icony"),  field(row, "drawerx"),
                                 field(row, "drawery"), field(row, "dwidth"), field(row, "dheight")};
    }
    return table;
}

// runningY counts only for devices other than the three named ones: "SDH2" with runningY 240 gets
// iconY "240", while "SDH1" keeps "150".
Geometry builtInGeometry(const std::string& device, int64_t runningY) {
    if (device == "SDH0")
        return {"15", "4", "50", "50", "533", "160"};
    if (device == "SDH1")
        return {"15", "150", "50", "50", "500", "160"};
    if (device == "SD0")
        return {"15", "60", "50", "50", "500", "160"};
    return {"15", std::to_string(runningY), "50", "50", "500", "160"};
}

Geometry geometryFor(const DiskDefaults& table, const std::string& device, int64_t runningY) {
    // A row that is found wins even where its fields are empty; they are not filled in from the
    // built-in geometry.
    const auto it = table.find(device);
    return it == table.end() ? builtInGeometry(device, runningY) : it->second;
}

std::optional<LoadedDiskDefaults> loadDiskDefaults(const std::string& directory,
                                                   const std::filesystem::path& assetsRoot) {
    const auto file = locateInputFile("DiskDefaults.CSV", directory, assetsRoot);
    if (!file)
        return std::nullopt;
    const auto bytes = DiskKit::readHostFile(*file);
    if (!bytes)
        return std::nullopt;
    return LoadedDiskDefaults{parseDiskDefaults(DiskKit::latin1ToUtf8(*bytes)), *file};
}

} // namespace BuildKit::DiskIcons
