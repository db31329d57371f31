#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace BuildKit {

// The disk defaults table "DiskDefaults.CSV": for each device name ("SDH0" the system volume,
// "SDH1" the second Amiga volume, "SD0" the FAT boot partition, "SDH" + n the volume at position n),
// where its disk icon stands on the Workbench and the window it opens. The full build's disk icons
// and the boot menu's volume icons both read it through this one reader.
namespace DiskIcons {

// An icon's position and drawer window as a table writes them, kept as text until applied. An
// empty field leaves that value of the icon alone; "FREEX"/"FREEY" (any case) do the same for
// the position.
struct Geometry {
    std::string iconX;
    std::string iconY;
    std::string drawerX;
    std::string drawerY;
    std::string dWidth;
    std::string dHeight;
    bool operator==(const Geometry&) const = default;
};

// Device name (exactly as written, case kept) to its geometry.
using DiskDefaults = std::map<std::string, Geometry>;

// Reads the table's decoded text. The first line is the header: each ";"-separated cell becomes a
// column key (headerKey), the later of two equal keys winning; "devicename", "iconx", "icony",
// "drawerx", "drawery", "dwidth" and "dheight" are read, in any order. Every later non-empty line
// is a row, split at each ";" with no quoting; cells are cleaned (carriage returns, and blanks and
// double quotes at both ends, removed); a missing column or a short row gives empty fields. A row
// without a device name is skipped; a later row of the same device replaces an earlier one. CR LF,
// CR and LF line ends are all accepted. Never fails: empty or header-only text gives no rows.
DiskDefaults parseDiskDefaults(std::string_view text);

// A header cell as a column key: cleaned, lower-cased, letters and digits only ("Device Name",
// "device_name" and "DEVICENAME" all give "devicename").
std::string headerKey(std::string_view cell);

// The geometry a device gets when the table has no row for it (used whole, never field by field):
// "SDH0" at 15,4 with a 533 x 160 window at 50,50; "SDH1" at 15,150 and "SD0" at 15,60, both with
// a 500 x 160 window; any other device ("SDH" + n) at x 15 and y `runningY`, window 500 x 160.
Geometry builtInGeometry(const std::string& device, int64_t runningY = 0);

// The table's row for the device, else the built-in geometry.
Geometry geometryFor(const DiskDefaults& table, const std::string& device, int64_t runningY = 0);

// The table a build reads and where it was found: "DiskDefaults.CSV" by the input-file search (the
// user's folder `directory` first when not empty, then the assets' folders), read as Latin-1. Nothing
// when no file is found or it cannot be read.
struct LoadedDiskDefaults {
    DiskDefaults table;
    std::filesystem::path file;
};
std::optional<LoadedDiskDefaults> loadDiskDefaults(const std::string& directory,
                                                   const std::filesystem::path& assetsRoot);

} // namespace DiskIcons

} // namespace BuildKit
