#pragma once

#include <filesystem>
#include <string>

namespace VivovUveziRev {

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

} // namespace DiskIcons

// Applies an icon type code ("" for none) and a geometry to a ".info" working file on the host.
// False when a value does not parse or fit its field (the file is then not touched) or when the
// update fails; true otherwise, also when nothing was set. Never throws.
bool applyIconGeometry(const std::filesystem::path& infoURL, const std::string& type,
                       const DiskIcons::Geometry& geometry);

} // namespace VivovUveziRev
