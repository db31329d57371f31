#pragma once

#include <cstdint>

#include "VivovUveziRev/model/BuildConfiguration.hpp"

namespace VivovUveziRev {

// The image size in whole GB (10^9 bytes, at least 2) that the configuration's partitions
// need; `bootMenuPlanned` adds the boot menu's own partition. Sizes beyond what 64 bits hold
// give the largest size instead of wrapping.
int64_t requiredImageGB(const BuildConfiguration& configuration, bool bootMenuPlanned);

} // namespace VivovUveziRev
