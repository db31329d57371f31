#pragma once

#include <filesystem>
#include <string>

#include "buildkit/packages/DiskDefaults.hpp"

namespace BuildKit {

// Applies an icon type code ("" for none) and a geometry to a ".info" working file on the host.
// False when a value does not parse or fit its field (the file is then not touched) or when the
// update fails; true otherwise, also when nothing was set. Never throws.
bool applyIconGeometry(const std::filesystem::path& infoURL, const std::string& type,
                       const DiskIcons::Geometry& geometry);

} // namespace BuildKit
