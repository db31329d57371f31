#pragma once

#include <vector>

#include "VivovUveziRev/packages/PackageInstallCatalog.hpp"

namespace Orvane {

class UserDefaults;

// The user's own packages: a JSON list of {"id", "name", "urlString"} under
// "emu68.customPackages". An absent or unreadable value is an empty list.
std::vector<VivovUveziRev::CustomPackageDefinition> loadCustomPackages(const UserDefaults& defaults);

} // namespace Orvane
