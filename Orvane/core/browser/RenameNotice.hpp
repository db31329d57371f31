#pragma once

#include <string>
#include <vector>

#include "diskkit/ffs/AmigaHostNames.hpp"

namespace Orvane {

// What the user is told of the items a copy or a pack stored under other names than their own:
// why, how many, and the first few as "old → new".
std::string renameNotice(const std::vector<DiskKit::AmigaRename>& renamed);

} // namespace Orvane
